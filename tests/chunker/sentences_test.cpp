#include "chunker/sentences.hpp"

#include <gtest/gtest.h>

#include "util/utf.hpp"

namespace zelt {
namespace {

using Sentences = std::vector<std::string>;

TEST(SplitSentences, RussianAndEnglishRules) {
  struct Case {
    std::string text;
    Sentences sentences;
  };
  const Case cases[] = {
      {"Он пришёл. Она ушла.", {"Он пришёл.", " Она ушла."}},
      {"Он пришёл. она ушла.", {"Он пришёл. она ушла."}},
      {"Что?! Не может быть…", {"Что?!", " Не может быть…"}},
      {"Он сказал: «Да.» Потом ушёл.", {"Он сказал: «Да.»", " Потом ушёл."}},
      {"См. рис. 5 в конце.", {"См. рис. 5 в конце."}},
      {"Это было в 1999 г. Тогда", {"Это было в 1999 г. Тогда"}},
      {"Цена 100 руб. Итого", {"Цена 100 руб. Итого"}},
      {"Итого 100. Далее", {"Итого 100. Далее"}},
      {"Он крикнул: А! Потом", {"Он крикнул: А! Потом"}},
      {"Его звали А. С. Пушкин.", {"Его звали А. С. Пушкин."}},
      {"Его звали А.С. Пушкин.", {"Его звали А.С. Пушкин."}},
      {"Это сделали в США. Потом", {"Это сделали в США.", " Потом"}},
      {"Пишет Дж. Р. Р. Толкин.", {"Пишет Дж.", " Р. Р. Толкин."}},
      {"Это писал А.С. «Пушкин».", {"Это писал А.С. «Пушкин»."}},
      {"Он ушёл. — Куда?", {"Он ушёл.", " — Куда?"}},
      {"Он ушёл. „Куда?“", {"Он ушёл. „Куда?“"}},
      {"Например, т.е. так.", {"Например, т.е. так."}},
      {"etc. The end", {"etc. The end"}},
      {"It ended.Then began", {"It ended.", "Then began"}},
      {"конец.Начало", {"конец.", "Начало"}},
      {"See Mr. Smith. He left.", {"See Mr. Smith.", " He left."}},
      {"Done!!! ", {"Done!!! "}},
      {"Stop... \"Why?\" Go.", {"Stop...", " \"Why?\"", " Go."}},
      {"Wait (really?) Yes.", {"Wait (really?)", " Yes."}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

// The stops of other scripts end sentences as the Latin ones do; in scripts without capitals
// any letter after a space may begin the next one, and after a stop of Chinese or Japanese,
// which take no space, whatever follows does.
TEST(SplitSentences, OtherScriptsStops) {
  const struct {
    std::string text;
    Sentences sentences;
  } cases[] = {
      {"灯台は燃えている。次に港を見る！本当？ええ。",
       {"灯台は燃えている。", "次に港を見る！", "本当？", "ええ。"}},
      {"他说：“你好。”然后走了。", {"他说：“你好。”", "然后走了。"}},
      {"यह पहला वाक्य है। यह दूसरा है।", {"यह पहला वाक्य है।", " यह दूसरा है।"}},
      {"هذه جملة. وهذه أخرى؟ نعم.", {"هذه جملة.", " وهذه أخرى؟", " نعم."}},
      {"זה משפט. וזה עוד אחד.", {"זה משפט.", " וזה עוד אחד."}},
      // A letter straight after the stop goes on the abbreviation or the quote.
      {"این فایل پی.دی.اف است. آن نیست؟ بله.", {"این فایل پی.دی.اف است.", " آن نیست؟", " بله."}},
      {"그는 “좋다.”라고 말했다. 그러나 아니다.", {"그는 “좋다.”라고 말했다.", " 그러나 아니다."}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

TEST(SplitSentences, ConcatenationGivesTheParagraphBack) {
  const std::string text = "Первое. Второе! Третье? «Четвёртое.» Пятое… Шестое — и всё.";
  std::string joined;
  for (const auto& s : split_sentences(text)) joined += s;
  EXPECT_EQ(joined, text);
}

std::string sentence_of(std::size_t length, char fill) {
  return std::string(length - 1, fill) + ".";
}

std::vector<Chunk> pack(const Sentences& sentences, std::size_t max_len) {
  std::vector<Chunk> chunks;
  pack_sentences(sentences, max_len, chunks, SkipConfig{});
  return chunks;
}

TEST(PackSentences, LengthsInCharacters) {
  // Three of 50 give three chunks.
  EXPECT_EQ(pack({sentence_of(50, 'a'), " " + sentence_of(50, 'b'), " " + sentence_of(50, 'c')}, 80)
                .size(),
            3u);
  // 30 + 1 + 30 = 61 fits; 61 + 1 + 30 exceeds 80.
  auto chunks =
      pack({sentence_of(30, 'a'), " " + sentence_of(30, 'b'), " " + sentence_of(30, 'c')}, 80);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(count_scalars(chunks[0].text), 61u);
  EXPECT_EQ(count_scalars(chunks[1].text), 30u);
  // Cyrillic counts characters, not bytes: 2 x 39 + 1 = 79 characters (158 bytes) fit in 80.
  std::string ru = "Ж";
  for (int k = 0; k < 37; ++k) ru += "ж";
  ru += ".";
  chunks = pack({ru, " " + ru}, 80);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(count_scalars(chunks[0].text), 79u);
}

TEST(PackSentences, ExactLengthFlushesAndOneOverStartsANewChunk) {
  // 40 + 1 + 39 = 80 characters is exactly the limit: one chunk; one more and it is two.
  EXPECT_EQ(pack({sentence_of(40, 'a'), " " + sentence_of(39, 'b')}, 80).size(), 1u);
  EXPECT_EQ(pack({sentence_of(40, 'a'), " " + sentence_of(40, 'b')}, 80).size(), 2u);

  auto chunks = pack({sentence_of(80, 'a'), " " + sentence_of(5, 'b')}, 80);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, sentence_of(80, 'a'));
  EXPECT_EQ(chunks[1].text, sentence_of(5, 'b'));
  EXPECT_EQ(chunks[1].i, 1u);

  // A long one after a short one: the short one goes first, alone.
  chunks =
      pack({sentence_of(10, 'a'), " " + sentence_of(100, 'b'), " " + sentence_of(10, 'c')}, 80);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[1].text.size(), 100u);
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

// A sentence up to twice the chunk length stays whole; a longer one is cut at the last space
// before the limit, or at a character boundary when it has none.
TEST(PackSentences, SentenceOverTwiceTheLengthIsCut) {
  struct Case {
    std::string name;
    Sentences sentences;
    std::vector<std::size_t> lengths;  // of each chunk, in characters
  };
  const std::string words = repeat("word ", 40) + "end.";  // 204 characters
  const Case cases[] = {
      {"exactly twice stays whole", {sentence_of(160, 'a')}, {160}},
      {"one over twice is cut hard", {sentence_of(161, 'a')}, {80, 80, 1}},
      {"cut at the last space", {words}, {79, 79, 44}},
      {"Cyrillic cut at a character boundary", {repeat("ж", 170)}, {80, 80, 10}},
      {"the rest shares a chunk with the next sentence",
       {sentence_of(170, 'a'), " " + sentence_of(20, 'b')},
       {80, 80, 31}},
      {"the sentence before goes alone",
       {sentence_of(20, 'b'), " " + sentence_of(170, 'a')},
       {20, 80, 80, 10}},
  };
  for (const auto& c : cases) {
    const auto chunks = pack(c.sentences, 80);
    std::vector<std::size_t> lengths;
    for (const auto& chunk : chunks) {
      lengths.push_back(count_scalars(chunk.text));
      EXPECT_TRUE(is_valid_utf8(chunk.text)) << c.name;
    }
    EXPECT_EQ(lengths, c.lengths) << c.name;
  }
  // Cut at spaces, the pieces joined by one space give the sentence back.
  std::string joined;
  for (const auto& chunk : pack({words}, 80)) joined += (joined.empty() ? "" : " ") + chunk.text;
  EXPECT_EQ(joined, words);
}

// A paragraph of Chinese or Japanese, without a space in it, is packed at its stops into chunks
// that hold its text as written, rather than cut wherever the length runs out.
TEST(PackSentences, SentencesWrittenWithoutSpacesStayAsWritten) {
  const std::string sentence = "“" + repeat("灯", 27) + "。”";  // 30 characters
  std::vector<Chunk> chunks;
  push_paragraph_chunks(chunks, repeat(sentence, 6), 80, SkipConfig{});
  std::vector<std::string> texts;
  for (const auto& chunk : chunks) texts.push_back(chunk.text);
  EXPECT_EQ(texts, std::vector<std::string>(3, sentence + sentence));
}

TEST(PackSentences, WhiteSpaceOnlyGivesNothing) {
  EXPECT_TRUE(pack({"  ", "\u00A0"}, 80).empty());
  std::vector<Chunk> chunks;
  push_paragraph_chunks(chunks, " \u3000 ", 80, SkipConfig{});
  EXPECT_TRUE(chunks.empty());
}

TEST(PackSentences, ParagraphsNeverShareAChunk) {
  std::vector<Chunk> chunks;
  push_paragraph_chunks(chunks, "Один. Два.", 350, SkipConfig{});
  push_paragraph_chunks(chunks, "Три.", 350, SkipConfig{});
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, "Один. Два.");
  EXPECT_EQ(chunks[1].text, "Три.");
  EXPECT_EQ(chunks[1].i, 1u);
}

TEST(SplitSentences, SentencesKeepTheirBytes) {
  // One-, two-, three- and four-byte characters come back exactly; broken bytes as U+FFFD.
  EXPECT_EQ(split_sentences("Ünd ёж — 😀 ok. Éé ß… Да."),
            (Sentences{"Ünd ёж — 😀 ok.", " Éé ß… Да."}));
  EXPECT_EQ(split_sentences("Bad \xD0 byte. Next \xFF."),
            (Sentences{"Bad \uFFFD byte.", " Next \uFFFD."}));
}

TEST(ChunkLength, ClampedTo80Through2000) {
  EXPECT_EQ(chunk_length(0), 80u);
  EXPECT_EQ(chunk_length(50), 80u);
  EXPECT_EQ(chunk_length(350), 350u);
  EXPECT_EQ(chunk_length(5000), 2000u);
  EXPECT_EQ(chunk_length(UINT64_MAX), 2000u);
}

}  // namespace
}  // namespace zelt
