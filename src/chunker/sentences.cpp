#include "chunker/sentences.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "chunker/clean.hpp"
#include "chunker/long_text.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {

namespace {

bool is_terminator(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026';
}

bool is_closer(char32_t c) {
  return c == U'!' || c == U'"' || c == U')' || c == U'.' || c == U'?' || c == U']' ||
         c == U'\u00BB' || c == U'\u2026';
}

bool is_ascii_upper(char32_t c) {
  return c >= U'A' && c <= U'Z';
}
bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

bool is_sentence_start(char32_t c) {
  return is_ascii_upper(c) || is_ascii_digit(c) || c == U'"' || c == U'\u00AB' || c == U'\u2013' ||
         c == U'\u2014' || (c >= 0xC0 && is_uppercase(c));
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

// The paragraph as characters, with what the look-backs need precomputed so that each check
// costs the same however long the sentence has grown (a run like "А.А.А.…" would otherwise be
// walked again at every full stop).
struct Paragraph {
  std::string_view text;
  std::u32string s;
  // bytes[k]: where character k starts in `text`; null when the text is not valid UTF-8 (its
  // sentences are then spelled from `s`, with U+FFFD for the broken sequences) or too long.
  std::unique_ptr<std::uint32_t[]> bytes;
  // trailer_start[k]: where a run of word trailers that ends at k begins.
  std::vector<std::uint32_t> trailer_start;
  // For the initials chain: -1 not known yet, 0 the chain ends, 1 a letter stands before it.
  std::vector<std::int8_t> chain;

  explicit Paragraph(std::string_view utf8) : text(utf8) {
    // One pass decodes and checks: U+FFFD read from anything but its own three bytes marks
    // broken text. The buffers are sized for all-ASCII text and written without clearing.
    const bool keep_bytes = text.size() < UINT32_MAX;
    if (keep_bytes) bytes.reset(new std::uint32_t[text.size() + 1]);
    bool valid = true;
    s.resize_and_overwrite(text.size(), [&](char32_t* out, std::size_t) {
      std::size_t pos = 0, k = 0;
      for (; pos < text.size(); ++k) {
        if (keep_bytes) bytes[k] = static_cast<std::uint32_t>(pos);
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
          out[k] = b;
          ++pos;
        } else if (b >= 0xC2 && b <= 0xDF && pos + 1 < text.size() &&
                   (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80) {
          out[k] = (char32_t{b} & 0x1F) << 6 | (text[pos + 1] & 0x3F);
          pos += 2;
        } else {
          const std::size_t start = pos;
          out[k] = next_code_point(text, pos);
          if (out[k] == kReplacementChar && text.substr(start, pos - start) != "\uFFFD")
            valid = false;
        }
      }
      if (keep_bytes) bytes[k] = static_cast<std::uint32_t>(text.size());
      return k;
    });
    if (!valid) bytes.reset();
    trailer_start.resize(s.size() + 1);
    for (std::size_t k = 1; k <= s.size(); ++k)
      trailer_start[k] = is_word_trailer(s[k - 1]) ? trailer_start[k - 1] : std::uint32_t(k);
  }

  // Characters [from, to) as UTF-8: the original bytes, which valid text spells the same way.
  std::string piece(std::size_t from, std::size_t to) const {
    if (!bytes) return utf32_to_utf8(std::u32string_view(s).substr(from, to - from));
    return std::string(text.substr(bytes[from], bytes[to] - bytes[from]));
  }
};

// Whether the last word of the sentence s[start, end) keeps its terminator from ending it. The
// sentence ends with its terminator or a closer, so trimming white space at its end is a no-op.
bool abbreviation_blocks_end(const Paragraph& p, std::size_t start, std::size_t end) {
  end = std::max<std::size_t>(p.trailer_start[end], start);
  // Lower-casing never shortens a word, so a run of five or more characters is neither a single
  // character nor an entry of the table (at most four): only its last character matters then.
  constexpr std::size_t kLongest = 4;
  std::size_t word_start = end;
  while (word_start > start && end - word_start <= kLongest && is_word_char(p.s[word_start - 1]))
    --word_start;
  if (word_start == end) return false;
  if (is_ascii_digit(p.s[end - 1])) return true;
  if (end - word_start > kLongest) return false;
  const std::string word = to_lower(utf32_to_utf8(p.s.substr(word_start, end - word_start)));
  if (word.find('.') == std::string::npos && count_scalars(word) == 1) return true;
  if (word.back() >= '0' && word.back() <= '9') return true;
  return std::find(kAbbreviations.begin(), kAbbreviations.end(), word) != kAbbreviations.end();
}

// Walks back from the capital at k through a chain of initials ("А. Б. В"): true when a letter
// stands right before one of them (a word in capitals, not initials).
bool chain_hits_letter(Paragraph& p, std::size_t k) {
  const std::u32string& s = p.s;
  std::vector<std::size_t> visited;
  bool hit = false;
  while (true) {
    if (p.chain.empty()) p.chain.assign(s.size(), -1);
    if (p.chain[k] >= 0) {
      hit = p.chain[k] == 1;
      break;
    }
    visited.push_back(k);
    if (k > 0 && is_alphabetic(s[k - 1])) {
      hit = true;
      break;
    }
    std::size_t m = k;
    while (m > 0 && s[m - 1] == U' ') --m;
    if (m >= 2 && s[m - 1] == U'.' && is_capital(s[m - 2])) {
      k = m - 2;
      continue;
    }
    break;
  }
  for (std::size_t v : visited) p.chain[v] = hit ? 1 : 0;
  return hit;
}

// The initials rule for a full stop at `i` after a capital, with the next sentence's first
// character at `h`: true when the stop belongs to initials before a name.
bool initials_block_end(Paragraph& p, std::size_t i, std::size_t h) {
  const std::u32string& s = p.s;
  const std::size_t n = s.size();
  if (s[i] != U'.' || i == 0 || !is_capital(s[i - 1])) return false;
  if (chain_hits_letter(p, i - 1)) return false;
  // Up to two more initials ahead.
  std::size_t q = h;
  for (int round = 0; round < 2; ++round) {
    if (q + 1 < n && is_capital(s[q]) && s[q + 1] == U'.') {
      q += 2;
      while (q < n && s[q] == U' ') ++q;
      if (q >= n) return false;
    }
  }
  if (q > 0 && s[q - 1] == U' ') {
    while (q < n && is_opening_quote(s[q])) ++q;
    if (q >= n) return false;
  }
  // A name: the capital and at least one more letter or hyphen.
  return is_capital(s[q]) && q + 1 < n && (is_alphabetic(s[q + 1]) || s[q + 1] == U'-');
}

}  // namespace

std::vector<std::string> split_sentences(std::string_view text) {
  Paragraph p(text);
  const std::u32string& s = p.s;
  const std::size_t n = s.size();
  std::vector<std::string> sentences;
  std::size_t start = 0;  // the current sentence is s[start, i]
  std::size_t i = 0;
  while (i < n) {
    if (!is_terminator(s[i])) {
      ++i;
      continue;
    }
    std::size_t o = i + 1;
    while (o < n && is_closer(s[o])) ++o;
    std::size_t h = o;
    while (h < n && s[h] == U' ') ++h;
    if (o < n && h < n && is_sentence_start(s[h]) && !abbreviation_blocks_end(p, start, o) &&
        !initials_block_end(p, i, h)) {
      sentences.push_back(p.piece(start, o));
      start = o;
    }
    i = o;
  }
  if (start < n) {
    std::string last = p.piece(start, n);
    if (!trim(last).empty()) sentences.push_back(std::move(last));
  }
  return sentences;
}

void pack_sentences(const std::vector<std::string>& sentences, std::size_t max_len,
                    std::vector<Chunk>& chunks, const SkipConfig& skip) {
  std::string buffer;
  std::size_t length = 0;  // of the buffer, in characters
  auto flush = [&] {
    push_text_chunk(chunks, buffer, skip);
    buffer.clear();
    length = 0;
  };
  for (const std::string& raw : sentences) {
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
      if (length + 1 + sentence_len > max_len) {
        flush();
      } else {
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

void push_paragraph_chunks(std::vector<Chunk>& chunks, std::string_view paragraph,
                           std::size_t max_len, const SkipConfig& skip) {
  pack_sentences(split_sentences(paragraph), max_len, chunks, skip);
}

std::size_t chunk_length(std::uint64_t max_chunk_len) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(max_chunk_len, 80, 2000));
}

}  // namespace zelt
