#include "chunker/sentences.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "chunker/clean.hpp"
#include "chunker/long_text.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {

namespace {

// "." "!" "?" and the ellipsis, and the marks of other scripts that stand for the first three
// (the ideographic full stop, the danda, the Arabic question mark).
bool is_terminator(char32_t c) {
  c = latin_punctuation(c);
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026';
}

// A mark that closes a sentence after its terminator: another terminator, a quote or a bracket.
bool is_closer(char32_t c) {
  c = latin_punctuation(c);
  return c == U'!' || c == U'"' || c == U')' || c == U'.' || c == U'?' || c == U']' ||
         c == U'\u00BB' || c == U'\u2026';
}

// The quotes and brackets that close a sentence of Chinese or Japanese after its stop ("。」",
// "。”"), besides the closers above.
bool closes_unspaced_stop(char32_t c) {
  switch (c) {
    case U'\u201D':  // right double quotation mark
    case U'\u2019':  // right single quotation mark
    case U'\u3009':  // right angle bracket
    case U'\u300B':  // right double angle bracket
    case U'\u300D':  // right corner bracket
    case U'\u300F':  // right white corner bracket
    case U'\u3011':  // right black lenticular bracket
    case U'\u3015':  // right tortoise shell bracket
    case U'\uFF09':  // fullwidth right parenthesis
    case U'\uFF3D':  // fullwidth right square bracket
      return true;
    default:
      return is_closer(c);
  }
}

bool is_ascii_upper(char32_t c) {
  return c >= U'A' && c <= U'Z';
}
bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// A capital, a digit, an opening quote or a dash; in scripts without capitals (Arabic, Hebrew,
// Devanagari, Korean) any letter after a space, as a letter straight after the stop is part of
// an abbreviation ("پی.دی.اف").
bool is_sentence_start(char32_t c, bool after_space) {
  return is_ascii_upper(c) || is_ascii_digit(c) || c == U'"' || c == U'\u00AB' || c == U'\u2013' ||
         c == U'\u2014' ||
         (c >= 0xC0 && (is_uppercase(c) || (after_space && is_caseless_letter(c))));
}

bool is_word_trailer(char32_t c) {
  return c == U' ' || is_closer(c);
}

bool is_word_char(char32_t c) {
  return c == U'.' || is_alphabetic(c) || is_numeric(c);
}

bool is_capital(char32_t c) {
  return is_ascii_upper(c) || (c >= 0xC0 && is_alphabetic(c) && is_uppercase(c));
}

bool is_opening_quote(char32_t c) {
  return c == U'"' || c == U'\u00AB' || c == U'\u201C' || c == U'\u201E';
}

// Lower-case words (without their final full stop) after which a full stop ends no sentence.
constexpr std::array<std::string_view, 47> kAbbreviations = {
    "т.е",  "т.п", "т.д", "др", "пр",   "г",    "гг",  "ст", "ул",  "пл",  "наб",  "рис",
    "табл", "стр", "см",  "им", "проф", "акад", "доц", "мл", "руб", "коп", "млрд", "млн",
    "тыс",  "у",   "н",   "в",  "etc",  "e.g",  "i.e", "mr", "mrs", "ms",  "dr",   "prof",
    "st",   "jr",  "sr",  "vs", "fig",  "no",   "vol", "ch", "pp",  "ed",  "al"};

// The paragraph as valid UTF-8, read a character at a time in either direction. Positions are
// byte offsets of characters. Nothing is held per character: a paragraph can be hundreds of
// megabytes (a text without line breaks), and the look-backs stay bounded by memos instead.
struct Paragraph {
  std::string_view text;
  // The last answer of trailer_run_start; queries come in increasing order.
  std::size_t memo_end = 0, memo_start = 0;
  // For the initials chain, by position: 0 the chain ends, 1 a letter stands before it.
  std::unordered_map<std::size_t, std::int8_t> chain;

  std::size_t size() const { return text.size(); }
  char32_t at(std::size_t pos) const {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return b;
    return next_code_point(text, pos);
  }
  std::size_t next(std::size_t pos) const {
    const auto b = static_cast<unsigned char>(text[pos]);
    return pos + (b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4);
  }
  std::size_t prev(std::size_t pos) const {
    do --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80);
    return pos;
  }

  // Where the run of word trailers that ends at `end` begins.
  std::size_t trailer_run_start(std::size_t end) {
    std::size_t k = end;
    while (k > 0) {
      if (k == memo_end) {
        k = memo_start;
        break;
      }
      const std::size_t before = prev(k);
      if (!is_word_trailer(at(before))) break;
      k = before;
    }
    memo_end = end;
    memo_start = k;
    return k;
  }
};

// Whether the last word of the sentence [start, end) keeps its terminator from ending it. The
// sentence ends with its terminator or a closer, so trimming white space at its end is a no-op.
bool abbreviation_blocks_end(Paragraph& p, std::size_t start, std::size_t end) {
  end = std::max(p.trailer_run_start(end), start);
  // Lower-casing never shortens a word, so a run of five or more characters is neither a single
  // character nor an entry of the table (at most four): only its last character matters then.
  constexpr std::size_t kLongest = 4;
  std::size_t word_start = end, chars = 0;
  while (word_start > start && chars <= kLongest) {
    const std::size_t before = p.prev(word_start);
    if (!is_word_char(p.at(before))) break;
    word_start = before;
    ++chars;
  }
  if (word_start == end) return false;
  if (is_ascii_digit(p.at(p.prev(end)))) return true;
  if (chars > kLongest) return false;
  const std::string word = to_lower(p.text.substr(word_start, end - word_start));
  if (word.find('.') == std::string::npos && count_scalars(word) == 1) return true;
  if (word.back() >= '0' && word.back() <= '9') return true;
  return std::find(kAbbreviations.begin(), kAbbreviations.end(), word) != kAbbreviations.end();
}

// Walks back from the capital at k through a chain of initials ("А. Б. В"): true when a letter
// stands right before one of them (a word in capitals, not initials).
bool chain_hits_letter(Paragraph& p, std::size_t k) {
  std::vector<std::size_t> visited;
  bool hit = false;
  while (true) {
    if (auto known = p.chain.find(k); known != p.chain.end()) {
      hit = known->second == 1;
      break;
    }
    visited.push_back(k);
    if (k > 0 && is_alphabetic(p.at(p.prev(k)))) {
      hit = true;
      break;
    }
    std::size_t m = k;
    while (m > 0 && p.text[m - 1] == ' ') --m;
    if (m > 0 && p.text[m - 1] == '.') {
      const std::size_t stop = m - 1;
      if (stop > 0) {
        const std::size_t capital = p.prev(stop);
        if (is_capital(p.at(capital))) {
          k = capital;
          continue;
        }
      }
    }
    break;
  }
  for (std::size_t v : visited) p.chain[v] = hit ? 1 : 0;
  return hit;
}

// The initials rule for a full stop at `i` after a capital, with the next sentence's first
// character at `h`: true when the stop belongs to initials before a name.
bool initials_block_end(Paragraph& p, std::size_t i, std::size_t h) {
  const std::size_t n = p.size();
  if (p.text[i] != '.' || i == 0) return false;
  const std::size_t capital = p.prev(i);
  if (!is_capital(p.at(capital))) return false;
  if (chain_hits_letter(p, capital)) return false;
  // Up to two more initials ahead.
  std::size_t q = h;
  for (int round = 0; round < 2; ++round) {
    if (q < n && is_capital(p.at(q))) {
      const std::size_t after = p.next(q);
      if (after < n && p.text[after] == '.') {
        q = after + 1;
        while (q < n && p.text[q] == ' ') ++q;
        if (q >= n) return false;
      }
    }
  }
  if (q > 0 && p.text[q - 1] == ' ') {
    while (q < n && is_opening_quote(p.at(q))) q = p.next(q);
    if (q >= n) return false;
  }
  // A name: the capital and at least one more letter or hyphen.
  if (!is_capital(p.at(q))) return false;
  const std::size_t second = p.next(q);
  if (second >= n) return false;
  const char32_t c = p.at(second);
  return is_alphabetic(c) || c == U'-';
}

// Bytes that can start a terminator: '.', '!', '?' and the lead bytes of the others (all in
// the Basic Multilingual Plane).
const std::array<bool, 256>& may_start_terminator() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> lead{};
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (!is_terminator(c)) continue;
      lead[c < 0x80 ? c : c < 0x800 ? 0xC0 | (c >> 6) : 0xE0 | (c >> 12)] = true;
    }
    return lead;
  }();
  return table;
}

// Calls emit(from, to) with the byte ranges of the sentences of valid UTF-8 text, in order.
template <class Emit>
void for_each_sentence(std::string_view text, Emit emit) {
  const std::array<bool, 256>& may_start = may_start_terminator();
  Paragraph p;
  p.text = text;
  const std::size_t n = text.size();
  std::size_t start = 0;  // the current sentence is text[start, i]
  std::size_t i = 0;
  while (i < n) {
    if (!may_start[static_cast<unsigned char>(text[i])]) {
      ++i;  // never a continuation byte's place: the bytes of the table start characters
      continue;
    }
    const char32_t mark = p.at(i);
    if (!is_terminator(mark)) {
      i = p.next(i);
      continue;
    }
    // A stop of a script written without spaces ("。") ends its sentence whatever follows: it
    // marks no abbreviation, and the next sentence begins with no capital nor space.
    const bool unspaced = written_without_spaces(mark);
    std::size_t o = p.next(i);
    while (o < n && (unspaced ? closes_unspaced_stop(p.at(o)) : is_closer(p.at(o)))) {
      o = p.next(o);
    }
    std::size_t h = o;
    while (h < n && text[h] == ' ') ++h;
    if (o < n && h < n &&
        (unspaced || (is_sentence_start(p.at(h), h > o) && !abbreviation_blocks_end(p, start, o) &&
                      !initials_block_end(p, i, h)))) {
      emit(start, o);
      start = o;
    }
    i = o;
  }
  if (start < n && !trim(text.substr(start)).empty()) emit(start, n);
}

// Sentences as views into `text`, which must stay alive; broken UTF-8 is first repaired into
// `repaired` (U+FFFD for each broken sequence) and the views point there.
std::vector<std::string_view> sentence_views(std::string_view text, std::string& repaired) {
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  std::vector<std::string_view> sentences;
  for_each_sentence(text, [&](std::size_t from, std::size_t to) {
    sentences.push_back(text.substr(from, to - from));
  });
  return sentences;
}

}  // namespace

std::vector<std::string> split_sentences(std::string_view text) {
  std::string repaired;
  std::vector<std::string> sentences;
  for (std::string_view s : sentence_views(text, repaired)) sentences.emplace_back(s);
  return sentences;
}

namespace {

// Whether the sentence `next` (as split, untrimmed) follows the text `before` with no space
// between them in the paragraph: `before` ends at a stop of a script written without spaces,
// with its closers ("。", "。」"), and nothing stood between.
bool follows_without_space(std::string_view before, std::string_view next) {
  if (next.empty() || next.front() == ' ') return false;
  Paragraph p;
  p.text = before;
  for (std::size_t end = before.size(); end > 0;) {
    end = p.prev(end);
    const char32_t c = p.at(end);
    if (is_terminator(c) && written_without_spaces(c)) return true;
    if (!closes_unspaced_stop(c)) return false;
  }
  return false;
}

// `valid_utf8`: every sentence is known to be valid UTF-8.
template <class Sentences>
void pack_sentence_views(const Sentences& sentences, std::size_t max_len,
                         std::vector<Chunk>& chunks, const SkipConfig& skip, bool valid_utf8) {
  std::string buffer;
  std::size_t length = 0;  // of the buffer, in characters
  auto flush = [&] {
    push_text_chunk(chunks, buffer, skip, valid_utf8);
    buffer.clear();
    length = 0;
  };
  for (std::string_view raw : sentences) {
    std::string_view sentence = trim(raw);
    if (sentence.empty()) continue;
    std::size_t sentence_len = count_scalars(sentence);
    // A sentence up to twice the chunk length stays whole; a longer one (a text without full
    // stops) would be a single speech request the service refuses, so it is cut.
    if (sentence_len > 2 * max_len) {
      if (!buffer.empty()) flush();
      std::string_view rest;
      for (std::string_view piece : cut_to_length(sentence, max_len, rest)) {
        buffer.assign(piece);
        flush();
      }
      sentence = rest;
      if (sentence.empty()) continue;
      sentence_len = count_scalars(sentence);
    }
    if (!buffer.empty()) {
      const std::size_t gap = follows_without_space(buffer, raw) ? 0 : 1;
      if (length + gap + sentence_len > max_len) {
        flush();
      } else if (gap > 0) {
        buffer.push_back(' ');
        ++length;
      }
    }
    buffer += sentence;
    length += sentence_len;
    if (length >= max_len) flush();
  }
  if (!trim(buffer).empty()) flush();
}

}  // namespace

void pack_sentences(const std::vector<std::string>& sentences, std::size_t max_len,
                    std::vector<Chunk>& chunks, const SkipConfig& skip) {
  pack_sentence_views(sentences, max_len, chunks, skip, false);
}

void push_paragraph_chunks(std::vector<Chunk>& chunks, std::string_view paragraph,
                           std::size_t max_len, const SkipConfig& skip) {
  std::string repaired;
  // The sentences are views into valid UTF-8: the paragraph, or its repaired copy.
  pack_sentence_views(sentence_views(paragraph, repaired), max_len, chunks, skip, true);
}

std::size_t chunk_length(std::uint64_t max_chunk_len) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(max_chunk_len, 80, 2000));
}

}  // namespace zelt
