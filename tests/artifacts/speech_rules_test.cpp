#include "artifacts/speech_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artifacts/artifact_store.hpp"
#include "support/command_state.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

Artifact rule(std::string pattern, std::string replacement) {
  Artifact a;
  a.pattern = std::move(pattern);
  a.replacement = std::move(replacement);
  return a;
}

Settings settings_with(std::string voice_lang, std::vector<std::string> opt_in = {}) {
  Settings s;
  s.voice_lang = std::move(voice_lang);
  s.artifact_opt_in = std::move(opt_in);
  return s;
}

std::vector<SpeechRule> compiled(const std::vector<Artifact>& artifacts,
                                 const Settings& settings = settings_with("ru-RU")) {
  std::vector<SpeechRule> rules;
  for (const Artifact& a : artifacts) {
    auto r = compile_applicable_rule(a, settings, speech_rule_language(settings.voice_lang));
    EXPECT_TRUE(r.has_value()) << a.pattern;
    if (r) rules.push_back(std::move(*r));
  }
  return rules;
}

TEST(SpeechRuleLanguage, TrimmedLowerCasedAndCutAtTheHyphen) {
  const std::pair<const char*, const char*> cases[] = {
      {"ru-RU", "ru"}, {" EN-us\u00A0", "en"}, {"pt_BR", "pt_br"}, {"", "ru"},
      {"-RU", "ru"},   {"  ", "ru"},           {"DE", "de"},       {"İ-x", "i\u0307"},
  };
  for (const auto& [voice_lang, want] : cases)
    EXPECT_EQ(speech_rule_language(voice_lang), want) << voice_lang;
}

TEST(CompileApplicableRule, ChoosesByOptInLanguageAndEngine) {
  struct Case {
    const char* what;
    const char* kind;
    const char* slug;
    const char* lang;
    const char* tts;
    const char* voice_lang;
    std::vector<std::string> opt_in;
    bool applies;
  };
  const Case cases[] = {
      {"plain rule, every language", "", "s", "", "", "en-US", {}, true},
      {"lang ru under ru-RU", "", "s", "ru", "", "ru-RU", {}, true},
      {"lang ru under en-US", "", "s", "ru", "", "en-US", {}, false},
      {"lang trimmed and lower-cased", "", "s", "RU ", "", "ru-RU", {}, true},
      {"lang compared whole", "", "s", "ru-RU", "", "ru-RU", {}, false},
      {"lang ru under an empty voiceLang", "", "s", "ru", "", "", {}, true},
      {"opt-in without the slug", "optin", "s", "", "", "ru-RU", {}, false},
      {"opt-in with the slug", "optin", "s", "", "", "ru-RU", {"x", "s"}, true},
      {"opt-in slug compared byte for byte", "optin", "s", "", "", "ru-RU", {"S", " s"}, false},
      {"kind in another case needs no opt-in", "OptIn", "s", "", "", "ru-RU", {}, true},
      {"tts Yandex", "", "s", "", " Yandex", "ru-RU", {}, true},
      {"tts of another engine", "", "s", "", "other", "ru-RU", {}, false},
  };
  for (const auto& c : cases) {
    Artifact a = rule("x", "y");
    a.kind = c.kind;
    a.slug = c.slug;
    a.lang = c.lang;
    a.tts = c.tts;
    const Settings s = settings_with(c.voice_lang, c.opt_in);
    EXPECT_EQ(compile_applicable_rule(a, s, speech_rule_language(s.voice_lang)).has_value(),
              c.applies)
        << c.what;
  }
}

TEST(CompileApplicableRule, APatternTheEngineRejectsDropsOnlyThatRule) {
  const Settings s = settings_with("ru-RU");
  EXPECT_FALSE(compile_applicable_rule(rule("(unbalanced", ""), s, "ru").has_value());
  auto ok = compile_applicable_rule(rule(R"(т\.е\.)", "то есть"), s, "ru");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->artifact.replacement, "то есть");
  ASSERT_NE(ok->regex, nullptr);
}

TEST(ApplySpeechRules, Replacements) {
  struct Case {
    const char* pattern;
    const char* replacement;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {R"(т\.е\.)", "то есть", "т.е. так", "то есть так"},
      {R"((\d+)\.(\d+))", "$2-$1", "3.14", "14-3"},
      {R"((\d+)\.(\d+))", "$$1", "3.14", "$1"},
      {R"((\d+)\.(\d+))", "${1}0", "3.14", "30"},
      {R"((\d+)\.(\d+))", "$10", "3.14", ""},
      {R"((\d+)\.(\d+))", "$1a", "3.14", ""},
      {R"((?<int>\d+)\.(\d+))", "$int,${2}", "3.14", "3,14"},
      {R"(\d)", "${}", "a1b2", "ab"},
      {R"(\d)", "${1", "a1", "a${1"},
      {R"(\d)", "$ $-", "a1", "a$ $-"},
      {"(a)|(b)", "[$2]", "ab", "[][b]"},
      {"", "-", "да", "-д-а-"},
      {"x*", "-", "axxb", "-a-b-"},
      {"(?i)Т\\.Е\\.", "то есть", "Т.е. и т.Е.", "то есть и то есть"},
      {R"(\p{Cyrillic}+)", "W", "abc где x", "abc W x"},
      {"(?x) a \\s b", "ab", "a b", "ab"},
      {"no match", "x", "text", "text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_speech_rules(c.text, compiled({rule(c.pattern, c.replacement)})), c.want)
        << c.pattern << " -> " << c.replacement;
  }
}

TEST(ApplySpeechRules, EachRuleSeesTheOutputOfTheOneBefore) {
  const auto rules = compiled({rule("a", "b"), rule("b", "c")});
  EXPECT_EQ(apply_speech_rules("ab", rules), "cc");
  EXPECT_EQ(apply_speech_rules("ab", {}), "ab");
}

TEST(ApplySpeechRules, AMatchLimitLeavesTheTextAndTheNextRuleRuns) {
  const std::string text = std::string(2000, 'a') + "!";
  const auto rules = compiled({rule("(a+)+$", "X"), rule("!", "?")});
  EXPECT_EQ(apply_speech_rules(text, rules), std::string(2000, 'a') + "?");
}

// The first branch fails after about 2^(n+1) backtracking steps on n letters, then the second
// matches: the outcome tells whether the rule's own step limit or a looser one was in force.
TEST(ApplySpeechRules, BacktrackingGivesUpWithinTheRulesStepLimit) {
  const std::string pattern = "(?:(a+)+b|a+!)";
  struct Case {
    int letters;
    const char* want;
  };
  const Case cases[] = {
      {17, "X"},                       // about 262 thousand steps: inside the limit
      {21, "aaaaaaaaaaaaaaaaaaaaa?"},  // about 4 million: the rule gives up, the next one runs
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.letters, 'a') + "!";
    EXPECT_EQ(apply_speech_rules(text, compiled({rule(pattern, "X"), rule("!", "?")})), c.want)
        << c.letters;
  }
  // Under ten times the limit the same search finds its match.
  auto looser = Regex::compile(pattern, RegexLimits{.match = 10 * kSpeechRuleMatchLimit});
  ASSERT_TRUE(looser.has_value());
  EXPECT_EQ(looser->replace_all(std::string(21, 'a') + "!", "X").value(), "X");
}

TEST(ApplySpeechRules, OutputIsCapped) {
  const std::string text = "абв";
  const std::size_t cap = speech_rules_output_cap(text.size());
  EXPECT_EQ(cap, 16 * text.size() + 4096);
  // Empty matches around every character: each rule multiplies the text.
  const std::string wide(200, 'w');
  const auto rules = compiled({rule("", wide), rule("", wide), rule("", wide)});
  const std::string out = apply_speech_rules(text, rules);
  EXPECT_LE(out.size(), cap);
  EXPECT_TRUE(is_valid_utf8(out));
  // The first rule fits (4 insertions of 200 bytes), the next ones would pass the cap.
  EXPECT_EQ(out, wide + "а" + wide + "б" + wide + "в" + wide);
}

TEST(SpeechRulesKey, TellsEveryInputApart) {
  const auto key = [](const char* rev, const char* lang, std::vector<std::string> opt_in) {
    return speech_rules_key(rev, settings_with(lang, std::move(opt_in)));
  };
  EXPECT_NE(key("7", "ru-RU", {"a,b"}), key("7", "ru-RU", {"a", "b"}));
  EXPECT_NE(key("7", "ru-RU", {"a", "b"}), key("7", "ru-RU", {"b", "a"}));
  EXPECT_NE(key("7\x01ru", "", {}), key("7", "ru", {}));
  EXPECT_NE(key("7", "ru-RU", {}), key("7", "ru-RU", {""}));
  EXPECT_NE(key("7", " ru-RU", {}), key("7", "ru-RU", {}));
  EXPECT_EQ(key("7", "ru-RU", {"a"}), key("7", "ru-RU", {"a"}));
}

// The rule cache of the application state.
class CompileSpeechRules : public ::testing::Test {
 protected:
  void store(std::string rev, std::vector<Artifact> artifacts) {
    ASSERT_TRUE(replace_artifact_set(*s.state, ArtifactSet{std::move(rev), std::move(artifacts)}));
  }
  void set(std::string voice_lang, std::vector<std::string> opt_in = {}) {
    auto inner = s.state->inner.lock();
    inner->settings.voice_lang = std::move(voice_lang);
    inner->settings.artifact_opt_in = std::move(opt_in);
  }
  std::string cached_key() { return s.state->artifact_cache.lock()->rules_key; }

  test::CommandState s;
};

TEST_F(CompileSpeechRules, RussianAbbreviationFollowsTheVoiceLanguage) {
  Artifact te = rule(R"(т\.е\.)", "то есть");
  te.lang = "ru";
  store("1", {te});
  EXPECT_EQ(apply_speech_rules("т.е. так", compile_speech_rules(*s.state)), "то есть так");
  set("en-US");
  EXPECT_EQ(apply_speech_rules("т.е. так", compile_speech_rules(*s.state)), "т.е. так");
}

TEST_F(CompileSpeechRules, KeepsSetOrderAndSharesTheCompiledPatterns) {
  Artifact opt = rule("b", "c");
  opt.kind = "optin";
  opt.slug = "bc";
  Artifact high = rule("a", "b");
  high.priority = 100;
  store("1", {rule("(", "x"), opt, high, rule("c", "d")});
  set("ru-RU", {"bc"});
  const auto first = compile_speech_rules(*s.state);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].artifact.pattern, "b");
  EXPECT_EQ(first[1].artifact.pattern, "a");
  EXPECT_EQ(apply_speech_rules("abc", first), "bdd");
  const auto again = compile_speech_rules(*s.state);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].regex, first[0].regex);  // reused, not compiled again
}

TEST_F(CompileSpeechRules, ANewKeyCompilesAgain) {
  store("1", {rule("a", "b")});
  const auto first = compile_speech_rules(*s.state);
  set("ru-RU", {"y", "x"});
  const auto yx = compile_speech_rules(*s.state);
  const std::string key_yx = cached_key();
  set("ru-RU", {"x", "y"});
  const auto xy = compile_speech_rules(*s.state);
  EXPECT_NE(cached_key(), key_yx);
  EXPECT_NE(yx[0].regex, first[0].regex);
  EXPECT_NE(xy[0].regex, yx[0].regex);
  EXPECT_EQ(apply_speech_rules("a", xy), apply_speech_rules("a", yx));
  // A new set empties the cache in the same step.
  store("2", {rule("a", "c")});
  EXPECT_EQ(cached_key(), "");
  EXPECT_EQ(apply_speech_rules("a", compile_speech_rules(*s.state)), "c");
}

TEST_F(CompileSpeechRules, AnEmptyListIsNeverReused) {
  Artifact opt = rule("a", "b");
  opt.kind = "optin";
  store("1", {opt});
  EXPECT_TRUE(compile_speech_rules(*s.state).empty());
  // Same revision and settings, so the same key: only a fresh compilation sees the new rule.
  s.state->artifact_cache.lock()->set.artifacts.push_back(rule("a", "c"));
  const auto rules = compile_speech_rules(*s.state);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(apply_speech_rules("a", rules), "c");
}

}  // namespace
}  // namespace zelt
