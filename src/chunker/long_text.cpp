#include "chunker/long_text.hpp"

#include "util/unicode.hpp"

namespace zelt {

namespace {

std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

bool is_break_space(char c) {
  return c == ' ' || c == '\t';
}
bool is_line_break(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

std::vector<std::string_view> cut_to_length(std::string_view text, std::size_t max_len,
                                            std::string_view& rest) {
  std::vector<std::string_view> pieces;
  if (max_len == 0) max_len = 1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t chars = 0, i = pos;
    std::size_t last_space = std::string_view::npos, last_line = std::string_view::npos;
    while (i < text.size() && chars < max_len) {
      i += sequence_length(static_cast<unsigned char>(text[i]));
      if (i > text.size()) i = text.size();
      ++chars;
      if (i < text.size()) {
        if (is_line_break(text[i])) last_line = i;
        if (is_break_space(text[i])) last_space = i;
      }
    }
    if (i >= text.size()) break;  // what is left fits
    std::size_t end = last_line != std::string_view::npos    ? last_line
                      : last_space != std::string_view::npos ? last_space
                                                             : i;
    const std::string_view piece = trim(text.substr(pos, end - pos));
    if (!piece.empty()) pieces.push_back(piece);
    pos = end;
    while (pos < text.size() && (is_break_space(text[pos]) || is_line_break(text[pos]))) ++pos;
  }
  rest = text.substr(pos);
  return pieces;
}

}  // namespace zelt
