#include "parse/plain_text.hpp"

#include <array>

#include "parse/decode.hpp"
#include "util/byte_words.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

constexpr std::size_t kTitleLimit = 100;
constexpr std::size_t kHeadingLimit = 90;
constexpr std::size_t kJoinLimit = 600;

// Prefixes of the lower-cased line; the two with a trailing space need it.
constexpr std::array<std::string_view, 12> kHeadingWords = {
    "глава",       "часть",   "раздел", "пролог",   "эпилог",   "предисловие",
    "послесловие", "chapter", "part ",  "prologue", "epilogue", "section "};

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// CR LF and lone CR become LF; private-use characters become a bullet. Neither change makes
// the text longer, so it is done where the text lies.
void normalise(std::string& text) {
  auto needs_change = [](unsigned char b) { return b == '\r' || b == 0xEE || b == 0xEF; };
  std::size_t pos = 0;
  while (pos + 8 <= text.size()) {
    const std::uint64_t w = load_word(text, pos);
    if (word_has_byte(w, '\r') || word_has_byte(w, 0xEE) || word_has_byte(w, 0xEF)) break;
    pos += 8;
  }
  while (pos < text.size() && !needs_change(static_cast<unsigned char>(text[pos]))) ++pos;
  std::size_t out = pos;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\r') {
      text[out++] = '\n';
      ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      text[out++] = c;
      ++pos;
      continue;
    }
    std::size_t start = pos;
    char32_t cp = next_code_point(text, pos);
    if (cp >= 0xE000 && cp <= 0xF8FF) {
      text.replace(out, 3, "\u2022");  // both take three bytes
      out += 3;
    } else {
      for (std::size_t k = start; k < pos; ++k) text[out++] = text[k];
    }
  }
  text.resize(out);
}

// Calls `each` with the parts of `text` between the separators, in order.
template <class Each>
void for_each_part(std::string_view text, std::string_view sep, Each each) {
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      each(text.substr(start));
      return;
    }
    each(text.substr(start, at - start));
    start = at + sep.size();
  }
}

// Whether the text has at most `limit` characters. A character takes at most four bytes, so a
// long text is answered without counting.
bool within_chars(std::string_view text, std::size_t limit) {
  return text.size() <= limit || (text.size() <= 4 * limit && count_scalars(text) <= limit);
}

bool qualifies_as_title(std::string_view p) {
  if (!within_chars(p, kTitleLimit) || p.back() == '.') return false;
  std::size_t pos = 0;
  while (pos < p.size()) {
    char32_t c = next_code_point(p, pos);
    if (!is_white_space(c) && c != U'-' && !(c >= U'0' && c <= U'9')) return true;
  }
  return false;
}

bool begins_upper(std::string_view rest) {
  std::size_t pos = 0;
  char32_t c = next_code_point(rest, pos);
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && is_uppercase(c));
}

bool numbered_heading(std::string_view p) {
  std::size_t i = 0;
  while (i < p.size() && is_ascii_digit(p[i])) ++i;
  if (i == 0) return false;
  std::string_view rest = trim_start(p.substr(i));
  if (rest.empty() || (rest[0] != '.' && rest[0] != ')')) return false;
  rest = trim_start(rest.substr(1));
  return !rest.empty() && within_chars(rest, kHeadingLimit) && begins_upper(rest);
}

bool roman_heading(std::string_view p) {
  if (p.empty() || (p[0] != 'I' && p[0] != 'V' && p[0] != 'X')) return false;
  std::size_t i = 0;
  while (i < p.size() && (p[i] == 'I' || p[i] == 'V' || p[i] == 'X' || p[i] == '.')) ++i;
  if (i >= p.size() || p[i] != ' ') return false;
  std::string_view rest = trim_start(p.substr(i + 1));
  return !rest.empty() && within_chars(rest, kHeadingLimit);
}

}  // namespace

bool is_plain_heading_line(std::string_view p) {
  // Lower-casing never shortens text, so a paragraph over the limit is not lower-cased at all.
  if (within_chars(p, kHeadingLimit)) {
    std::string lower = to_lower(p);
    if (within_chars(lower, kHeadingLimit)) {
      for (std::string_view word : kHeadingWords) {
        if (lower.starts_with(word)) return true;
      }
    }
  }
  return numbered_heading(p) || roman_heading(p);
}

DocBlocks parse_plain_text(std::string_view text, const std::string& default_title) {
  return parse_plain_text(std::string(text), default_title);
}

DocBlocks parse_plain_text(std::string&& raw, const std::string& default_title) {
  std::string text = std::move(raw);
  normalise(text);
  const bool blank_line_mode = text.find("\n\n") != std::string::npos;

  DocBlocks doc;
  bool have_title = false;
  std::string pending;
  std::size_t pending_chars = 0;
  // The lines joined in `pending` are collapsed already, and so is their join.
  auto close_pending = [&] {
    if (!pending.empty()) doc.blocks.push_back(Block{std::move(pending), BlockKind::Paragraph, 0});
    pending.clear();
    pending_chars = 0;
  };

  // Paragraphs are taken one at a time, so the text is not held twice.
  auto take = [&](std::string p) {
    if (p.empty()) return;
    if (!have_title && qualifies_as_title(p)) {
      doc.title = p;
      have_title = true;
    }
    if (is_plain_heading_line(p)) {
      close_pending();
      doc.toc.push_back(BlockTocEntry{p, 1, static_cast<std::uint32_t>(doc.blocks.size())});
      doc.blocks.push_back(Block{std::move(p), BlockKind::Paragraph, 0});
    } else if (blank_line_mode) {
      doc.blocks.push_back(Block{std::move(p), BlockKind::Paragraph, 0});
    } else {
      std::size_t chars = count_scalars(p);
      if (!pending.empty()) {
        if (pending_chars + chars < kJoinLimit) {
          pending.push_back(' ');
          ++pending_chars;
        } else {
          close_pending();
        }
      }
      if (pending.empty()) {
        pending = std::move(p);  // a line of hundreds of megabytes is not copied
      } else {
        pending.append(p);
      }
      pending_chars += chars;
    }
  };
  if (blank_line_mode) {
    // Lines trimmed and joined with a space, then collapsed, read the same as the piece
    // collapsed whole: its line feeds are white space too.
    for_each_part(text, "\n\n", [&](std::string_view piece) { take(collapse_whitespace(piece)); });
  } else {
    for_each_part(text, "\n", [&](std::string_view line) { take(collapse_whitespace(line)); });
  }
  close_pending();
  if (!have_title) doc.title = default_title;
  return doc;
}

}  // namespace zelt
