#include "state/legacy_library.hpp"

#include <unistd.h>

#include <optional>
#include <vector>

#include "parse/content.hpp"
#include "state/library_names.hpp"
#include "state/state_files.hpp"
#include "util/errno_text.hpp"
#include "util/folder_listing.hpp"
#include "util/json.hpp"
#include "util/private_files.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Names the library a move under way goes into. Read only by the next start: the index is gone
// from "index.json" once it has moved, and only this tells where its loose files belong.
fs::path record_path(const fs::path& data_dir) {
  return data_dir / "legacy-move.json";
}

// The library the record's text names; none when it is damaged.
std::optional<std::string> recorded_library(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find("library");
  if (it == value->end() || !it->is_string()) return std::nullopt;
  std::string name = it->get<std::string>();
  if (!plain_file_component(name)) return std::nullopt;
  return name;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Renames "index.json" to the library's index file.
Status move_index(const fs::path& data_dir, const std::string& library) {
  const fs::path target = index_file_path(data_dir, library);
  ZELT_TRY_STATUS(create_private_dirs(target.parent_path()));
  const fs::path from = data_dir / "index.json";
  if (::rename(from.c_str(), target.c_str()) != 0)
    return fail("cannot move " + from.string() + " to " + target.string() + ": " +
                errno_text(errno));
  return {};
}

// The files directly under "docs" go into the library's folder; folders (the accounts' documents
// folders among them) stay where they are, and so does a file whose name the library already has.
// A listing or a rename the system fails is answered: the record stays for the next start, where
// taken for done it would leave listed documents whose files no later start looks for.
Status move_loose_files(const fs::path& data_dir, const std::string& library) {
  const fs::path docs = data_dir / "docs";
  // Listed whole first, then moved: renaming while reading the directory may skip entries.
  ZELT_TRY(const std::vector<FolderEntry> entries, list_folder(docs));
  std::vector<fs::path> loose;
  for (const FolderEntry& e : entries) {
    const fs::path file = docs / e.name;
    // A link that leads to a file moves as earlier versions' files did, the link itself.
    if (e.type == fs::file_type::symlink) {
      std::error_code ec;
      const fs::file_status target = fs::status(file, ec);
      if (ec && ec != std::errc::no_such_file_or_directory)
        return fail("cannot read " + file.string() + ": " + errno_text(ec.value()));
      if (target.type() != fs::file_type::regular) continue;
    } else if (e.type != fs::file_type::regular) {
      continue;
    }
    loose.push_back(file);
  }
  if (loose.empty()) return {};
  const fs::path account_docs = library_docs_dir(data_dir, library);
  ZELT_TRY_STATUS(create_private_dirs(account_docs));
  for (const fs::path& file : loose) {
    const fs::path dest = account_docs / file.filename();
    if (!is_free_name(dest)) continue;
    if (::rename(file.c_str(), dest.c_str()) != 0)
      return fail("cannot move " + file.string() + " to " + dest.string() + ": " +
                  errno_text(errno));
  }
  return {};
}

}  // namespace

Result<bool> move_legacy_index(const fs::path& data_dir, const std::string& library) {
  if (!is_file(data_dir / "index.json") || is_file(index_file_path(data_dir, library)))
    return false;
  const fs::path record = record_path(data_dir);
  Json named = Json::object();
  named["library"] = library;
  // Without the record a move killed half-way is left so, as before it existed: its documents
  // stay listed in the library's index with their files under "docs".
  const bool recorded = write_json_text(record, to_pretty_json(named)).has_value();
  if (Status moved = move_index(data_dir, library); !moved) {
    if (recorded) ::unlink(record.c_str());
    return fail(std::move(moved.error()));
  }
  return true;
}

Status move_legacy_files(const fs::path& data_dir, const std::string& library) {
  // Loose files that did not all move keep the record: the next start moves the rest.
  ZELT_TRY_STATUS(move_loose_files(data_dir, library));
  // Written by move_legacy_index, if at all: the start has settled any other before.
  ::unlink(record_path(data_dir).c_str());
  return {};
}

Status finish_legacy_library_move(const fs::path& data_dir) {
  const fs::path record = record_path(data_dir);
  // A record the system cannot read is no damaged one: it is kept, and the start ends.
  ZELT_TRY(const std::optional<std::string> text, read_stored_file(record));
  if (!text) return {};
  if (const auto library = recorded_library(*text)) {
    // Killed before the index moved: the move is made whole now. A rename that fails keeps the
    // record for the next start, and this one ends with the system's message.
    if (is_file(data_dir / "index.json") && !is_file(index_file_path(data_dir, *library)))
      ZELT_TRY_STATUS(move_index(data_dir, *library));
    if (is_file(index_file_path(data_dir, *library)))
      ZELT_TRY_STATUS(move_loose_files(data_dir, *library));
  }
  ::unlink(record.c_str());
  return {};
}

}  // namespace zelt
