#include "parse/decode.hpp"

// Provisional: byte-level versions until the Unicode-aware decoder lands.
namespace zelt {

std::string decode_text(std::string_view bytes) { return std::string(bytes); }

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool pending = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace zelt
