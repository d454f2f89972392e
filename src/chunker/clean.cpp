#include "chunker/clean.hpp"

#include "chunker/long_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parse/decode.hpp"
#include "util/byte_words.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {

namespace {

constexpr std::string_view kUrlPart = R"((?P<url>(?i:(https?://|www\.)[^\s]+)))";
constexpr std::string_view kEmailPart =
    R"((?P<email>[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}))";
constexpr std::string_view kImagePart = "\uFFFC";
constexpr std::string_view kBulletPart = R"((?P<bullet>[\u{2022}\u{E000}-\u{F8FF}]))";

// The patterns are constants of the program: one that does not compile is a build fault.
Regex compile_or_die(const std::string& pattern) {
  auto re = Regex::compile(pattern);
  if (!re) {
    std::fprintf(stderr, "%s\n", re.error().c_str());
    std::abort();
  }
  return std::move(*re);
}

std::string token_pattern(bool urls, bool emails) {
  std::string pattern;
  auto add = [&](std::string_view part) {
    if (!pattern.empty()) pattern += '|';
    pattern += part;
  };
  if (urls) add(kUrlPart);
  if (emails) add(kEmailPart);
  add(kImagePart);
  add(kBulletPart);
  return pattern;
}

bool starts_with_footnote_mark(std::string_view text) {
  if (text.starts_with('^')) return true;
  if (!text.starts_with('[')) return false;
  std::size_t i = 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > 1 && i < text.size() && text[i] == ']';
}

bool is_number_edge(char32_t c) {
  return c == U'-' || c == U'\u2013' || c == U'\u2014' || is_white_space(c);
}

bool is_bare_short_number(std::string_view text) {
  const std::string_view core = trim_matching(text, is_number_edge);
  return !core.empty() && core.size() < 5 &&
         std::all_of(core.begin(), core.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A table of the bytes `pick` accepts, for scans that skip all other bytes.
template <typename Pick>
constexpr std::array<bool, 256> byte_table(Pick pick) {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = pick(static_cast<unsigned char>(b));
  return table;
}

// Whether the text has seven characters in a row that could be decimal digits: what a digit
// run needs. Every decimal digit past ASCII lies at U+0660 or above (lead byte D9 or higher)
// and none in U+2000..U+206F (dashes, quotes, ellipsis), so prose in most scripts is answered
// without the pattern. The text is valid UTF-8 (the pattern matches nothing in anything else).
constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// Whether eight bytes hold one that may start a decimal digit: '0'..'9' or D9 and above.
bool word_may_hold_digit(std::uint64_t w) {
  const std::uint64_t low = w & kLow7;
  const bool ascii_digit =
      ((kOnes * (127 + 0x3A) - low) & ~w & (low + kOnes * (127 - 0x2F)) & kHigh);
  const bool high = ((low + 0x27 * kOnes) & w & kHigh) != 0;  // bit 7 and low bits >= 0x59
  return ascii_digit || high;
}

bool may_hold_digit_run(std::string_view text) {
  static constexpr auto kMayStartDigit =
      byte_table([](unsigned char b) { return (b >= '0' && b <= '9') || b >= 0xD9; });
  int run = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight bytes of which none may start a digit end any run.
    if (pos + 8 <= text.size() && !word_may_hold_digit(load_word(text, pos))) {
      run = 0;
      pos += 8;
      continue;
    }
    const auto b = static_cast<unsigned char>(text[pos]);
    if (!kMayStartDigit[b]) {
      run = 0;
      ++pos;
      continue;
    }
    bool digit = true;
    if (b < 0x80) {
      ++pos;
    } else {
      const char32_t c = next_code_point(text, pos);
      digit = c >= 0x660 && (c < 0x2000 || c > 0x206F);
    }
    run = digit ? run + 1 : 0;
    if (run >= 7) return true;
  }
  return false;
}

bool ascii_iequals(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether the text has what every token of the token pattern starts with or holds: "http" or
// "www." in any case (no other character folds to these letters), an "@", U+FFFC, U+2022 or a
// private-use character (U+E000..U+F8FF: lead byte EE, or EF with a second byte up to A3).
// Text without any of them cannot match, and the pattern is not run on it.
bool may_hold_token(std::string_view t) {
  static constexpr auto kMayStartToken = byte_table([](unsigned char b) {
    return b == '@' || b == 'h' || b == 'H' || b == 'w' || b == 'W' || b == 0xE2 || b == 0xEE ||
           b == 0xEF;
  });
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Eight bytes at a time while none can start a token. Setting bit 5 folds 'H' and 'W' to
    // lower case and '@' to '`', and leaves E2, EE and EF as they are (it also brings C2 and
    // '`' in, which the byte test below turns away).
    while (i + 8 <= t.size()) {
      const std::uint64_t f = load_word(t, i) | (0x20 * kOnes);
      if (word_has_byte(f, 'h') || word_has_byte(f, 'w') || word_has_byte(f, '`') ||
          word_has_byte(f, 0xE2) || word_has_byte(f, 0xEE) || word_has_byte(f, 0xEF))
        break;
      i += 8;
    }
    if (i >= t.size()) break;
    const auto b = static_cast<unsigned char>(t[i]);
    if (!kMayStartToken[b]) continue;
    const auto next = [&](std::size_t k) {
      return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0;
    };
    switch (b) {
      case 'h':
      case 'H':
        if (ascii_iequals(t.substr(i, 4), "http")) return true;
        break;
      case 'w':
      case 'W':
        if (ascii_iequals(t.substr(i, 4), "www.")) return true;
        break;
      case 0xE2:
        if (next(1) == 0x80 && next(2) == 0xA2) return true;
        break;
      case 0xEF:
        if ((next(1) >= 0x80 && next(1) <= 0xA3) || (next(1) == 0xBF && next(2) == 0xBC))
          return true;
        break;
      default:  // '@' and EE
        return true;
    }
  }
  return false;
}

bool chunk_is_skipped(std::string_view text, const SkipConfig& skip) {
  if (skip.footnotes && starts_with_footnote_mark(text)) return true;
  if (skip.numbers) {
    if (is_bare_short_number(text)) return true;
    // A limit reached counts as no match: the chunk is spoken rather than lost.
    if (may_hold_digit_run(text) && chunker_digit_run_regex().is_match(text).value_or(false))
      return true;
  }
  return false;
}

// Where a web address found from `start` to `end` ends: the pattern takes everything up to
// white space, but a script written without spaces that follows it ("…/jlshort/から入手") is
// the text's own again.
std::size_t address_end(std::string_view text, std::size_t start, std::size_t end) {
  for (std::size_t pos = start; pos < end;) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t at = pos;
    if (written_without_spaces(next_code_point(text, pos))) return at;
  }
  return end;
}

std::string_view span_kind(std::string_view group) {
  if (group == "url" || group == "email") return "cut";
  if (group == "bullet") return "bullet";
  return "img";
}

}  // namespace

const Regex& chunker_token_regex(bool urls, bool emails) {
  static const Regex both = compile_or_die(token_pattern(true, true));
  static const Regex urls_only = compile_or_die(token_pattern(true, false));
  static const Regex emails_only = compile_or_die(token_pattern(false, true));
  static const Regex neither = compile_or_die(token_pattern(false, false));
  if (urls) return emails ? both : urls_only;
  return emails ? emails_only : neither;
}

bool holds_address(std::string_view text) {
  if (!may_hold_token(text)) return false;
  const Regex& tokens = chunker_token_regex(true, true);
  bool found = false;
  // A limit reached, or text that is no UTF-8, finds nothing: the pattern cuts nothing there.
  (void)tokens.for_each_match(text, [&](const RegexMatch& m) {
    const std::string_view group = tokens.matched_group_name(m);
    found = group == "url" || group == "email";
    return !found;
  });
  return found;
}

const Regex& chunker_digit_run_regex() {
  static const Regex re = compile_or_die(R"(\b\d{7,}\b)");
  return re;
}

void push_text_chunk(std::vector<Chunk>& chunks, std::string_view text, const SkipConfig& skip,
                     bool valid_utf8) {
  std::string t = collapse_whitespace(text);
  if (t.empty()) return;
  // Readers hand over UTF-8; anything else is repaired here so the cut offsets stay sound.
  if (!valid_utf8 && !is_valid_utf8(t)) t = utf8_lossy(t);

  std::string out;
  std::vector<Omitted> spans;
  std::size_t last = 0;
  std::size_t out_units = 0;  // UTF-16 length of `out`, kept as it grows
  bool matched = false;
  const Regex& tokens = chunker_token_regex(skip.urls, skip.emails);
  // Matches are looked for from `from` on; a web address cut short starts the search again
  // after it, since what the pattern took past its end may hold tokens of its own.
  std::size_t from = 0;
  while (from < t.size() && may_hold_token(std::string_view(t).substr(from))) {
    std::size_t again = t.size();
    // A limit reached leaves the rest of the text as it is.
    (void)tokens.for_each_match(std::string_view(t).substr(from), [&](const RegexMatch& found) {
      if (!matched) out.reserve(t.size());
      matched = true;
      const std::size_t start = from + found.start;
      const std::string_view group = tokens.matched_group_name(found);
      std::size_t end = from + found.end;
      if (group == "url") end = address_end(t, start, end);
      const bool cut_short = end < from + found.end;
      const std::string_view kept = std::string_view(t).substr(last, start - last);
      out += kept;
      out_units += count_utf16_units(kept);
      // Take the following space along when the cut would otherwise leave two in a row or
      // one at the start.
      if ((out.empty() || out.back() == ' ') && end < t.size() && t[end] == ' ') ++end;
      spans.push_back(Omitted{static_cast<std::uint32_t>(out_units), 0,
                              t.substr(start, end - start), std::string(span_kind(group))});
      last = end;
      if (cut_short) again = end;
      return !cut_short;
    });
    from = again;
  }
  std::string chunk_text;
  if (matched) {
    out.append(t, last);
    chunk_text = std::string(trim(out));
  } else {
    chunk_text = std::move(t);
  }
  if (chunk_text.empty()) return;
  const bool skipped = chunk_is_skipped(chunk_text, skip);
  chunks.push_back(Chunk{static_cast<std::uint32_t>(chunks.size()), std::move(chunk_text), skipped,
                         0, std::move(spans)});
}

namespace {

// Hands `text` to `push` whole, or in pieces when it is over twice `max_len` characters.
template <class Push>
void push_in_pieces(std::string_view text, std::size_t max_len, Push push) {
  if (max_len == 0 || count_scalars(text) <= 2 * max_len) {
    push(text);
    return;
  }
  std::string_view rest;
  for (std::string_view piece : cut_to_length(text, max_len, rest)) push(piece);
  if (!trim(rest).empty()) push(trim(rest));
}

}  // namespace

void push_block_chunk(std::vector<Chunk>& chunks, std::string_view text, bool skip,
                      std::size_t max_len) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return;
  push_in_pieces(trimmed, max_len, [&](std::string_view piece) {
    chunks.push_back(
        Chunk{static_cast<std::uint32_t>(chunks.size()), std::string(piece), skip, 0, {}});
  });
}

void push_heading_chunk(std::vector<Chunk>& chunks, std::string_view text, std::uint8_t level,
                        std::size_t max_len) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return;
  const std::uint8_t heading = std::clamp<std::uint8_t>(level, 1, 6);
  push_in_pieces(trimmed, max_len, [&](std::string_view piece) {
    chunks.push_back(
        Chunk{static_cast<std::uint32_t>(chunks.size()), std::string(piece), false, heading, {}});
  });
}

}  // namespace zelt
