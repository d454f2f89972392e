#pragma once
// File-chooser filters. GTK 3 patterns match case-sensitively, so each extension becomes a
// bracketed pattern that accepts any letter case ("pdf" -> "*.[pP][dD][fF]").

#include <string>
#include <string_view>
#include <vector>

namespace zelt::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" accepts every file
};

std::string case_insensitive_pattern(std::string_view extension);

}  // namespace zelt::shell
