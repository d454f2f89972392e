#include "util/regex.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zelt {
namespace {

Regex must_compile(std::string_view pattern, RegexLimits limits = {}) {
  auto re = Regex::compile(pattern, limits);
  EXPECT_TRUE(re.has_value()) << (re ? "" : re.error());
  return *re;
}

TEST(RegexUnicodeEscapes, RewrittenOnlyWhenTheBackslashIsAnEscape) {
  EXPECT_EQ(rewrite_unicode_escapes(R"([\u{2022}\u{E000}-\u{F8FF}])"),
            R"([\x{2022}\x{E000}-\x{F8FF}])");
  EXPECT_EQ(rewrite_unicode_escapes(R"(\\u{2022})"), R"(\\u{2022})");  // a literal backslash
  EXPECT_EQ(rewrite_unicode_escapes(R"(\u0041\.)"), R"(\u0041\.)");
  EXPECT_EQ(rewrite_unicode_escapes("\\"), "\\");
  auto re = must_compile(R"([\u{2022}\u{E000}-\u{F8FF}])");
  EXPECT_TRUE(*re.is_match("x\u2022"));
  EXPECT_TRUE(*re.is_match("\uE123"));
  EXPECT_FALSE(*re.is_match("-"));
}

TEST(RegexCompile, ErrorNamesTheOffset) {
  auto re = Regex::compile("(unclosed");
  ASSERT_FALSE(re.has_value());
  EXPECT_NE(re.error().find("regex: "), std::string::npos);
  EXPECT_NE(re.error().find("at offset 9"), std::string::npos);
}

TEST(RegexMatching, UnicodeAwareClassesAndCaseInsensitiveGroups) {
  EXPECT_TRUE(*must_compile(R"(^\s$)").is_match("\u00A0"));
  EXPECT_TRUE(*must_compile(R"(^\d$)").is_match("\u0663"));
  EXPECT_TRUE(*must_compile(R"(\bслово\b)").is_match("одно слово тут"));
  EXPECT_FALSE(*must_compile(R"(\bслово\b)").is_match("словосочетание"));
  EXPECT_TRUE(*must_compile(R"((?i:www\.))").is_match("WwW.example"));
}

TEST(RegexMatching, LeftmostFirstAlternationAndNamedGroups) {
  auto re = must_compile(R"((?P<long>abc)|(?P<short>ab)|x)");
  auto all = re.find_all("ab abc x");
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(re.matched_group_name((*all)[0]), "short");
  EXPECT_EQ(re.matched_group_name((*all)[1]), "long");
  EXPECT_EQ(re.matched_group_name((*all)[2]), "");
  EXPECT_EQ((*all)[1].start, 3u);
  EXPECT_EQ((*all)[1].end, 6u);
  EXPECT_EQ(re.group_index("short"), 2u);
  EXPECT_FALSE(re.group_index("none").has_value());
}

TEST(RegexMatching, EmptyMatchesAdvanceByCharacters) {
  auto re = must_compile("x*");
  auto all = re.find_all("\u044Fxx\u044F");
  ASSERT_TRUE(all.has_value());
  // Empty at 0, "xx" at 2..4, none right where "xx" ended, empty at 6 (after я), and none
  // inside a character.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const auto& m : *all) spans.emplace_back(m.start, m.end);
  EXPECT_EQ(spans, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {2, 4}, {6, 6}}));
}

TEST(RegexReplace, EmptyMatchesAfterAMatchAreNotReplaced) {
  EXPECT_EQ(*must_compile("a*").replace_all("baaab", "-"), "-b-b-");
  EXPECT_EQ(*must_compile("").replace_all("я", "|"), "|я|");
}

TEST(RegexReplace, GroupSubstitution) {
  auto re = must_compile(R"((?P<word>\w+)-(\d+))");
  struct Case {
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"$2:$1", "7:ab, 12:cd"},     {"${word}!", "ab!, cd!"},
      {"$word!", "ab!, cd!"},       {"$$", "$, $"},
      {"[$missing]", "[], []"},     {"$9", ", "},
      {"${2}0", "70, 120"},         {"$", "$, $"},
      {"${word", "${word, ${word"}, {"${}", ", "},
  };
  for (const auto& c : cases) {
    auto out = re.replace_all("ab-7, cd-12", c.replacement);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, c.expected) << c.replacement;
  }
}

TEST(RegexReplace, OutputPastTheLimitIsAnError) {
  const auto re = must_compile("b");
  EXPECT_EQ(*re.replace_all("abc", "xy", 4), "axyc");
  EXPECT_EQ(re.replace_all("abc", "xyz", 4).error(), kRegexOutputTooLong);
  // The unmatched rest counts too, and so does a long replacement before the first match.
  EXPECT_EQ(re.replace_all("bcccc", "", 3).error(), kRegexOutputTooLong);
  EXPECT_EQ(must_compile("").replace_all("", std::string(10, 'x'), 9).error(), kRegexOutputTooLong);
}

TEST(RegexLimits, CatastrophicBacktrackingEndsWithAnError) {
  auto re =
      must_compile(R"(^(a+)+$)", RegexLimits{.match = 100'000, .depth = 1000, .heap_kib = 1024});
  const std::string subject = std::string(40, 'a') + "b";
  auto r = re.is_match(subject);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("limit"), std::string::npos) << r.error();
}

TEST(RegexSubject, InvalidUtf8IsAnError) {
  auto r = must_compile("a").is_match("a\xFF");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "regex: subject is not valid UTF-8");
}

TEST(RegexThreads, OneCompiledPatternSharedBetweenThreads) {
  const auto re = must_compile(R"((?P<url>https?://\S+)|(?P<num>\d{3,}))");
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(4);
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      std::string text;
      for (int i = 0; i < 200; ++i) text += "see https://x.org/" + std::to_string(i) + " and 1234 ";
      for (int round = 0; round < 20; ++round) counts[t] += re.find_all(text)->size();
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t c : counts) EXPECT_EQ(c, 20u * 400u);
}

}  // namespace
}  // namespace zelt
