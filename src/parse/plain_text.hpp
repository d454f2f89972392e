#pragma once
// Reader for unformatted text (txt, md, log), and the last step of the RTF, legacy Word and
// PDF-fallback readers.

#include <string>
#include <string_view>

#include "parse/blocks.hpp"

namespace zelt {

// Finds paragraphs, guesses a title, marks heading lines with contents entries. Never fails.
DocBlocks parse_plain_text(std::string_view text, const std::string& default_title);
// The same, working in the text's own buffer.
DocBlocks parse_plain_text(std::string&& text, const std::string& default_title);
inline DocBlocks parse_plain_text(const char* text, const std::string& default_title) {
  return parse_plain_text(std::string_view(text), default_title);
}

// The heading tests, exposed for the readers that reuse them and for tests.
bool is_plain_heading_line(std::string_view paragraph);

}  // namespace zelt
