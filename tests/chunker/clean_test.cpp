#include "chunker/clean.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "chunker/sentences.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

std::vector<Chunk> push(std::string_view text, SkipConfig skip = {}) {
  std::vector<Chunk> chunks;
  push_text_chunk(chunks, text, skip);
  return chunks;
}

Omitted span(std::uint32_t at, std::string s, std::string kind) {
  return Omitted{at, 0, std::move(s), std::move(kind)};
}

TEST(PushTextChunk, CutsAndSpans) {
  SkipConfig no_urls;
  no_urls.urls = false;
  SkipConfig nothing_cut;
  nothing_cut.urls = false;
  nothing_cut.emails = false;
  struct Case {
    const char* name;
    std::string text;
    SkipConfig skip;
    std::string out;
    std::vector<Omitted> spans;
  };
  const Case cases[] = {
      {"address between words",
       "see https://x.org/a?b=1 now",
       {},
       "see now",
       {span(4, "https://x.org/a?b=1 ", "cut")}},
      {"scheme and www in any case",
       "a HTTP://X.ORG b WwW.x.org c",
       {},
       "a b c",
       {span(2, "HTTP://X.ORG ", "cut"), span(4, "WwW.x.org ", "cut")}},
      {"address takes the stop and parenthesis after it",
       "(see www.x.org). Next",
       {},
       "(see Next",
       {span(5, "www.x.org). ", "cut")}},
      {"address at the very end",
       "read https://x.org",
       {},
       "read",
       {span(5, "https://x.org", "cut")}},
      {"urls off keeps the address, email still cut",
       "https://x.org or me@mail.ru ok",
       no_urls,
       "https://x.org or ok",
       {span(17, "me@mail.ru ", "cut")}},
      {"one-letter last label is no e-mail", "me@mail.r stays", {}, "me@mail.r stays", {}},
      {"both off", "me@mail.ru https://x.org", nothing_cut, "me@mail.ru https://x.org", {}},
      {"bullet at the start", "\u2022 Item", {}, "Item", {span(0, "\u2022 ", "bullet")}},
      {"private-use bullet", "\uF0B7 Item", {}, "Item", {span(0, "\uF0B7 ", "bullet")}},
      {"private-use range ends",
       "a\uE000b\uF8FFc",
       {},
       "abc",
       {span(1, "\uE000", "bullet"), span(2, "\uF8FF", "bullet")}},
      {"past the private-use range", "a\uF900b \u2023c", {}, "a\uF900b \u2023c", {}},
      {"image placeholder", "one \uFFFC two", {}, "one two", {span(4, "\uFFFC ", "img")}},
      {"bullet between letters joins them",
       "ab\u2022cd",
       {},
       "abcd",
       {span(2, "\u2022", "bullet")}},
      {"two bullets in a row share an offset",
       "word \u2022 \u2022 next",
       {},
       "word next",
       {span(5, "\u2022 ", "bullet"), span(5, "\u2022 ", "bullet")}},
      {"emoji before a cut counts two units",
       "\U0001F600 x https://y.z w",
       {},
       "\U0001F600 x w",
       {span(5, "https://y.z ", "cut")}},
      {"Cyrillic before a cut counts one unit each",
       "Привет www.x.ru мир",
       {},
       "Привет мир",
       {span(7, "www.x.ru ", "cut")}},
      {"white space collapsed first", "  a\u00A0\u00A0\n b  ", {}, "a b", {}},
      // Scripts written without spaces go on right after an address; one address may follow
      // straight after another's end.
      {"an address ends where Japanese takes over",
       "最新版は https://x.org/jlshort/から入手できます．",
       {},
       "最新版は から入手できます．",
       {span(5, "https://x.org/jlshort/", "cut")}},
      {"addresses in Chinese",
       "见 https://a.org/FAQ，或https://b.org。然后",
       {},
       "见 ，或。然后",
       {span(2, "https://a.org/FAQ", "cut"), span(4, "https://b.org", "cut")}},
  };
  for (const auto& c : cases) {
    const auto chunks = push(c.text, c.skip);
    ASSERT_EQ(chunks.size(), 1u) << c.name;
    EXPECT_EQ(chunks[0].text, c.out) << c.name;
    EXPECT_EQ(chunks[0].omitted, c.spans) << c.name;
    EXPECT_EQ(chunks[0].heading, 0u);
  }
}

TEST(PushTextChunk, NothingLeftGivesNoChunk) {
  EXPECT_TRUE(push("https://example.org/page").empty());
  EXPECT_TRUE(push(" \u2022 \uFFFC me@x.org ").empty());
  EXPECT_TRUE(push(" \t\u3000").empty());
  EXPECT_EQ(push("https://example.org/page", SkipConfig{.urls = false}).size(), 1u);
}

TEST(PushTextChunk, SpanOffsetsPointIntoTheFinalText) {
  // Every span's offset, in UTF-16 units, splits the final text where the cut text stood.
  const std::string text = "😀😀 a • b https://q.r 𝄞 c me@x.org d\uFFFC";
  const auto chunks = push(text);
  ASSERT_EQ(chunks.size(), 1u);
  const std::u16string out = utf8_to_utf16(chunks[0].text);
  std::u16string rebuilt;
  std::size_t pos = 0;
  for (const auto& o : chunks[0].omitted) {
    ASSERT_LE(o.at, out.size() + 1);
    const std::size_t at = std::min<std::size_t>(o.at, out.size());
    rebuilt += out.substr(pos, at - pos) + utf8_to_utf16(o.s);
    pos = at;
  }
  rebuilt += out.substr(pos);
  EXPECT_EQ(utf16_to_utf8(rebuilt), text);  // the text is already in one-line form
}

TEST(PushTextChunk, SkipRules) {
  SkipConfig off;
  off.footnotes = false;
  off.numbers = false;
  struct Case {
    std::string text;
    bool skip_on;  // with footnotes and numbers on (the defaults)
  };
  const Case cases[] = {
      {"[12] See the source.", true},
      {"^ back", true},
      {"[] empty", false},
      {"[a] letter", false},
      {"[12 open", false},
      {"7", true},
      {"2024", true},
      {"- 123 -", true},
      {"\u2014 12 \u2013", true},
      {"12345", false},
      {"Call 89161234567 now", true},
      {"Code 123456", false},
      {"12 34", false},
      {"-", false},
      {"Plain text.", false},
      {"\u0661\u0662", false},  // digits, but not ASCII digits: not a short number
      {"x\u0661\u0662\u0663\u0664\u0665\u0666\u0667", false},  // no \b before the run
  };
  for (const auto& c : cases) {
    auto on = push(c.text);
    ASSERT_EQ(on.size(), 1u) << c.text;
    EXPECT_EQ(on[0].skip, c.skip_on) << c.text;
    auto without = push(c.text, off);
    ASSERT_EQ(without.size(), 1u) << c.text;
    EXPECT_FALSE(without[0].skip) << c.text;
  }
  // Only the matching switch counts.
  EXPECT_TRUE(push("[3] note", SkipConfig{.numbers = false})[0].skip);
  EXPECT_FALSE(push("2024", SkipConfig{.numbers = false})[0].skip);
  EXPECT_TRUE(push("\u0661\u0662\u0663\u0664\u0665\u0666\u0667")[0].skip);  // \d is Unicode
  EXPECT_TRUE(push("№ \uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17")[0].skip);
  EXPECT_TRUE(push("Счёт 1234567 закрыт")[0].skip);
  EXPECT_FALSE(push("Счёт 123456 и 7890123x закрыт")[0].skip);
}

TEST(PushBlockChunk, TrimsOnlyAndKeepsLines) {
  std::vector<Chunk> chunks;
  push_block_chunk(chunks, "\n\n  int main() {\n    return 0;\n  }\n\n", true);
  push_block_chunk(chunks, " \t\n ", false);
  push_block_chunk(chunks, "https://x.org [1] 2024", false);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, "int main() {\n    return 0;\n  }");
  EXPECT_TRUE(chunks[0].skip);
  EXPECT_EQ(chunks[1].text, "https://x.org [1] 2024");
  EXPECT_FALSE(chunks[1].skip);
  EXPECT_TRUE(chunks[1].omitted.empty());
  EXPECT_EQ(chunks[1].i, 1u);
}

TEST(PushHeadingChunk, LevelsClampedNeverSkipped) {
  std::vector<Chunk> chunks;
  push_heading_chunk(chunks, " Глава 1 ", 0);
  push_heading_chunk(chunks, "  ", 2);
  push_heading_chunk(chunks, "[1] 2024", 9);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, "Глава 1");
  EXPECT_EQ(chunks[0].heading, 1u);
  EXPECT_EQ(chunks[1].heading, 6u);
  EXPECT_FALSE(chunks[1].skip);
}

TEST(PushTextChunk, LongChunkWithoutBreaksIsCheap) {
  // Lines of e-mail characters with no "@" after them used to cost a scan per start position.
  std::string text(40'000, 'a');
  text += " me@x.org " + std::string(40'000, '7') + "x " + std::string(20'000, 'w');
  const auto chunks = push(text);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].omitted.size(), 1u);
  EXPECT_EQ(chunks[0].omitted[0].s, "me@x.org ");
}

TEST(Chunking, ParallelParsesShareTheCompiledPatterns) {
  const std::string paragraph =
      "Он пришёл домой в 1999 г. Тогда писал А.С. Пушкин. See https://x.org/p now! "
      "Почта: me@mail.ru \u2022 пункт \uFFFC картинка. [1] сноска. 89161234567. ";
  std::string big;
  for (int k = 0; k < 40; ++k) big += paragraph;
  std::vector<Chunk> expected;
  push_paragraph_chunks(expected, big, 120, SkipConfig{});
  ASSERT_GT(expected.size(), 10u);
  // The comparison below only means something when the cleaner cut: per copy of the paragraph
  // the address, the e-mail, the bullet and the picture mark.
  std::size_t cuts = 0;
  for (const Chunk& c : expected) cuts += c.omitted.size();
  EXPECT_EQ(cuts, 4u * 40);

  std::vector<std::vector<Chunk>> results(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      SkipConfig skip;
      skip.urls = t % 2 == 0;  // different threads take different alternations
      skip.emails = t % 3 != 0;
      for (int round = 0; round < 5; ++round) {
        std::vector<Chunk> chunks;
        push_paragraph_chunks(chunks, big, 120, skip);
        if (skip == SkipConfig{}) results[t] = std::move(chunks);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(results[4], expected);
}

}  // namespace
}  // namespace zelt
