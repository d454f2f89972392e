#include "parse/rtf_reader.hpp"

#include <array>
#include <vector>

#include "parse/decode.hpp"
#include "parse/plain_text.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

// Destinations whose groups hold no document text. A plain prefix test: "\header" also covers
// \headerl, \headerr and \headerf; "\field" takes the field's shown result with it.
constexpr std::array<std::string_view, 16> kSkippedDestinations = {"\\fonttbl",
                                                                   "\\colortbl",
                                                                   "\\stylesheet",
                                                                   "\\info",
                                                                   "\\pict",
                                                                   "\\object",
                                                                   "\\header",
                                                                   "\\footer",
                                                                   "\\xe",
                                                                   "\\tc",
                                                                   "\\field",
                                                                   "\\listtable",
                                                                   "\\listoverridetable",
                                                                   "\\rsidtbl",
                                                                   "\\generator",
                                                                   "\\xmlnstbl"};

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ControlWord {
  std::string_view word;
  bool has_param = false;
  long long param = 0;
};

// Reads a control word that starts after the backslash at `pos`: letters, an optional
// parameter (one minus sign at most, then digits) and one delimiting space, which is swallowed.
ControlWord read_control_word(std::string_view src, std::size_t& pos) {
  ControlWord cw;
  std::size_t start = pos;
  while (pos < src.size() && is_letter(src[pos])) ++pos;
  cw.word = src.substr(start, pos - start);
  bool negative = false;
  std::size_t param_start = pos;
  if (pos < src.size() && src[pos] == '-') {
    negative = true;
    ++pos;
  }
  std::size_t digits_start = pos;
  long long value = 0;
  while (pos < src.size() && is_digit(src[pos])) {
    if (value < 100000000000LL) value = value * 10 + (src[pos] - '0');
    ++pos;
  }
  if (pos > digits_start) {
    cw.has_param = true;
    cw.param = negative ? -value : value;
  } else if (negative) {
    pos = param_start;  // a lone minus is not a parameter
  }
  if (pos < src.size() && src[pos] == ' ') ++pos;
  return cw;
}

void output_word(const ControlWord& cw, std::string& out) {
  const std::string_view w = cw.word;
  if (w == "par" || w == "line" || w == "sect" || w == "page") {
    out.push_back('\n');
  } else if (w == "tab") {
    out.push_back(' ');
  } else if (w == "emdash") {
    append_utf8(out, U'\u2014');
  } else if (w == "endash") {
    append_utf8(out, U'\u2013');
  } else if (w == "lquote" || w == "rquote") {
    append_utf8(out, U'\u2019');
  } else if (w == "ldblquote" || w == "rdblquote") {
    append_utf8(out, U'\u00AB');
  } else if (w == "bullet") {
    out.push_back('-');
  } else if (w == "u" && cw.has_param) {
    // Writers give code points above 32767 as negative signed 16-bit values.
    long long n = cw.param < 0 ? cw.param + 65536 : cw.param;
    bool scalar = n >= 0 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF);
    if (scalar) append_utf8(out, static_cast<char32_t>(n));
  }
}

bool opens_skipped_group(std::string_view rest) {
  if (rest.starts_with("\\*")) return true;
  for (std::string_view d : kSkippedDestinations) {
    if (rest.starts_with(d)) return true;
  }
  return false;
}

}  // namespace

std::string extract_rtf_text(std::string_view src) {
  std::string out;
  out.reserve(src.size() / 2);
  std::vector<bool> groups;  // true: the group is skipped
  auto skipping = [&] { return !groups.empty() && groups.back(); };

  std::size_t pos = 0;
  while (pos < src.size()) {
    const char c = src[pos];
    if (c == '\n' || c == '\r') {
      ++pos;
      continue;
    }
    if (c == '{') {
      ++pos;
      groups.push_back(skipping() || opens_skipped_group(src.substr(pos)));
      continue;
    }
    if (c == '}') {
      ++pos;
      if (!groups.empty()) groups.pop_back();
      continue;
    }
    if (c != '\\') {
      if (!skipping()) out.push_back(c);  // bytes of a UTF-8 character pass one by one
      ++pos;
      continue;
    }
    // A control item.
    ++pos;
    if (pos >= src.size()) break;
    const char next = src[pos];
    if (next == '\n' || next == '\r') {
      ++pos;
    } else if (next == '\\' || next == '{' || next == '}') {
      if (!skipping()) out.push_back(next);
      ++pos;
    } else if (next == '\'') {
      ++pos;
      int hi = pos < src.size() ? hex_value(src[pos]) : -1;
      int lo = pos + 1 < src.size() ? hex_value(src[pos + 1]) : -1;
      if (hi >= 0 && lo >= 0 && !skipping()) out.push_back(static_cast<char>(hi * 16 + lo));
      pos = std::min(pos + 2, src.size());
    } else if (next == '*') {
      ++pos;
    } else if (is_letter(next)) {
      ControlWord cw = read_control_word(src, pos);
      if (!skipping()) output_word(cw, out);
    } else if (skipping()) {
      ++pos;  // any other symbol inside a skipped group goes with its character
    }
    // Outside skipped groups "\~", "\-", "\_" output nothing themselves: the character after
    // the backslash is read as ordinary text on the next turn.
  }
  return decode_text(out);
}

DocBlocks parse_rtf(std::string_view text, const std::string& default_title) {
  return parse_plain_text(extract_rtf_text(text), default_title);
}

}  // namespace zelt
