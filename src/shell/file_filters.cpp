/*
 * Turns one filter extension into a GTK glob that accepts any letter case and treats glob
 * characters literally; an empty extension or "*" gives "*", which accepts every file.
 */
#include "shell/file_filters.hpp"

#include <cctype>

namespace zelt::shell {

std::string case_insensitive_pattern(std::string_view extension) {
  if (extension == "*" || extension.empty()) return "*";
  std::string pattern = "*.";
  // Reading bytes as unsigned char keeps isalpha, tolower and toupper defined for bytes above 127.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Glob characters from the page stand for themselves, never widen the filter.
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

}  // namespace zelt::shell
