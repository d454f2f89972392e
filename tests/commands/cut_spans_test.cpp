/*
 * Checks that mark_cut_spans turns regex matches in a text into merged "cut" stretches, measured
 * in UTF-16 code units. The spans helper compiles each pattern and passes pointers to the rules.
 * It requires every mark to be an empty-string "cut" and reduces each mark to an offset and
 * length. Table cases then compare those pairs against the expected stretches.
 */
#include "commands/cut_spans.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt {
namespace {

struct Span {
  std::uint32_t at;
  std::uint32_t len;
  bool operator==(const Span&) const = default;
};

// Each pattern must compile, since the compile result is dereferenced; limits apply to every
// pattern.
std::vector<Span> spans(std::string_view text, const std::vector<std::string>& patterns,
                        RegexLimits limits = {}) {
  std::vector<Regex> compiled;
  for (const auto& p : patterns) compiled.push_back(*Regex::compile(p, limits));
  std::vector<const Regex*> rules;
  // Pointers are taken only after compiled is complete, so no later push_back can move the Regex
  // objects they point to.
  for (const auto& r : compiled) rules.push_back(&r);
  std::vector<Span> out;
  for (const Omitted& o : mark_cut_spans(text, rules)) {
    // Every mark must have an empty string and kind "cut"; only position and length are kept.
    EXPECT_EQ(o.s, "");
    EXPECT_EQ(o.kind, "cut");
    out.push_back({o.at, o.len});
  }
  return out;
}

TEST(CutSpans, MarksMergedStretchesInUtf16Units) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> patterns;
    std::vector<Span> want;
  };
  // A four-byte UTF-8 emoji counts two units and a Cyrillic letter one. So in the gloss case
  // "Слово " puts the cut at 6, and "(англ. word)" is 12 long.
  const Case cases[] = {
      {"astral character counts two", "\U0001F600ab", {"ab"}, {{2, 2}}},
      {"Cyrillic letter counts one", "Жab", {"ab"}, {{1, 2}}},
      {"gloss", "Слово (англ. word) здесь", {R"(\(англ\. [^)]*\))"}, {{6, 12}}},
      {"overlapping rules merge", "abcdefg", {"abc", "bcd"}, {{0, 4}}},
      {"touching stretches merge", "helloworld!", {"world", "hello"}, {{0, 10}}},
      {"nested stretch", "abcdef", {"b", "abcd"}, {{0, 4}}},
      {"separate stretches stay apart", "a b a", {"a"}, {{0, 1}, {4, 1}}},
      {"one rule's matches merge when they touch", "aaa", {"a"}, {{0, 3}}},
      {"only empty matches mark nothing", "abc", {"x*", "^", "(?=b)"}, {}},
      {"empty and non-empty matches", "baac", {"a*"}, {{1, 2}}},
      {"no rule matches", "text", {"zz"}, {}},
      {"no rules", "text", {}, {}},
      {"empty text", "", {"a*"}, {}},
      {"after an astral character and a Cyrillic one",
       "\U0001F600Ж x yy",
       {"x", "y+"},
       {{4, 1}, {6, 2}}},
      // Punctuation of two and three bytes (« » and — “ ” … №) is one unit each, before a cut
      // and inside it.
      {"dash and guillemets before a cut",
       "«Да» — сказал он (англ. said).",
       {R"(\(англ\. [^)]*\))"},
       {{17, 12}}},
      {"quotes, ellipsis and numero sign inside a cut",
       "Текст [“цитата” … №5] и “x”",
       {R"(\[[^]]*\])"},
       {{6, 15}}},
      {"three-byte characters before, an astral one inside",
       "№1 … a (\U0001F600 — b) c",
       {R"(\([^)]*\))"},
       {{7, 8}}},
  };
  for (const auto& c : cases) EXPECT_EQ(spans(c.text, c.patterns), c.want) << c.name;
}

// A search that fails leaves the whole chunk unmarked, whatever the other rules found.
TEST(CutSpans, FailedSearchMarksNothing) {
  RegexLimits tight;
  tight.match = 1000;
  // Alone, "ab" would mark stretches here. The backtracking of (a+)+$ over thirty a's exceeds the
  // 1000 budget, and the failed search drops the "ab" marks too.
  EXPECT_EQ(spans(std::string(30, 'a') + "b ab", {"ab", "(a+)+$"}, tight), std::vector<Span>{});
  // A lone 0xFF byte cannot occur in UTF-8, so the search fails and "ab" stays unmarked.
  EXPECT_EQ(spans("ab \xff", {"ab"}), std::vector<Span>{});
}

}  // namespace
}  // namespace zelt
