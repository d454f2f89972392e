#include "parse/rtf_reader.hpp"

#include "parse/plain_text.hpp"

namespace zelt {

// Provisional until the RTF reader lands: the markup is read as plain text.
DocBlocks parse_rtf(std::string_view text, const std::string& default_title) {
  return parse_plain_text(text, default_title);
}

}  // namespace zelt
