/*
 * Tracks, for each page load, the paths the user chose through the open and save dialogs or a
 * drop, and checks page commands against them. new_page empties both sets and advances the
 * counter. Choices tagged with an older page number are ignored, so a dialog that closes after a
 * reload grants nothing. dialog_answered accepts a string or an array of strings, so null or
 * malformed JSON grants nothing. admit checks only import_doc, against opened_, and
 * download_original_file, against saved_.
 */
#include "shell/page_grants.hpp"

#include "util/json.hpp"

namespace zelt::shell {

std::uint64_t PageGrants::new_page() {
  opened_.clear();
  saved_.clear();
  // Pre-increment makes the first page number 1, so choices tagged 0 never match a loaded page.
  return ++page_;
}

void PageGrants::opened(std::uint64_t page, const std::vector<std::string>& paths) {
  if (page != page_) return;
  opened_.insert(paths.begin(), paths.end());
}

void PageGrants::saved(std::uint64_t page, const std::string& path) {
  if (page == page_) saved_.insert(path);
}

void PageGrants::dialog_answered(std::uint64_t page, bool save, std::string_view answer_json) {
  auto answer = parse_json_strict(answer_json);
  if (!answer) return;
  std::vector<std::string> paths;
  if (answer->is_string()) paths.push_back(answer->get<std::string>());
  if (answer->is_array())
    for (const auto& item : *answer)
      if (item.is_string()) paths.push_back(item.get<std::string>());
  if (!save) return opened(page, paths);
  for (const auto& path : paths) saved(page, path);
}

Status PageGrants::admit(std::string_view command, std::string_view args_json) const {
  const bool import = command == "import_doc";
  if (!import && command != "download_original_file") return {};
  // Read as the dispatcher reads it, so both see the same path.
  auto args = parse_json_strict(args_json);
  if (args && args->is_object()) {
    auto it = args->find("path");
    if (it != args->end() && it->is_string()) {
      const auto& chosen = import ? opened_ : saved_;
      if (chosen.contains(it->get_ref<const std::string&>())) return {};
    }
  }
  return fail(std::string(kPathNotChosen));
}

}  // namespace zelt::shell
