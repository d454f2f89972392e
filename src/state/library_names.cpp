#include "state/library_names.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include <openssl/evp.h>

#include "api/http_client.hpp"
#include "state/state_files.hpp"
#include "util/errno_text.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTagDigits = 16;

// A user id as earlier versions wrote it in a name: decimal from 1, no leading zero.
std::optional<std::uint64_t> unkeyed_id(std::string_view text) {
  if (text.empty() || text.front() == '0') return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return id;
}

// A rename the system failed: the start ends with it, and the next one moves again what stayed.
auto cannot_move(const fs::path& from, const fs::path& to, const std::error_code& ec) {
  return fail("cannot move " + from.string() + " to " + to.string() + ": " +
              errno_text(ec.value()));
}

}  // namespace

std::string server_tag(std::string_view server_url) {
  const std::string origin = http_origin(server_url).value_or(std::string(server_url));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string tag;
  if (EVP_Digest(origin.data(), origin.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    return tag;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < size && tag.size() < kTagDigits; ++i) {
    tag += kHex[digest[i] >> 4];
    tag += kHex[digest[i] & 0xf];
  }
  return tag;
}

std::string library_name(std::string_view tag, std::uint64_t user_id) {
  if (user_id == 0) return "0";
  return std::string(tag) + "-" + std::to_string(user_id);
}

fs::path index_file_path(const fs::path& data_dir, std::string_view name) {
  return data_dir / ("index-" + std::string(name) + ".json");
}

fs::path previous_index_path(const fs::path& index_file) {
  fs::path copy = index_file;
  copy.replace_extension(".prev.json");
  return copy;
}

fs::path library_docs_dir(const fs::path& data_dir, std::string_view name) {
  return data_dir / "docs" / std::string(name);
}

Status adopt_unkeyed_libraries(const fs::path& data_dir, std::string_view server_url) {
  // Listed first, renamed after: renaming while reading a directory may skip entries. A listing
  // the system fails is answered: the account's library left unseen, its first save would take
  // the keyed names and keep it from ever moving.
  std::set<std::uint64_t> found;
  ZELT_TRY(const std::vector<fs::path> index_files,
           entries_of_kind(data_dir, fs::file_type::regular));
  for (const fs::path& file : index_files) {
    const std::string name = file.filename().string();
    if (!name.starts_with("index-") || !name.ends_with(".json")) continue;
    if (auto id = unkeyed_id(std::string_view(name).substr(6, name.size() - 11))) found.insert(*id);
  }
  ZELT_TRY(const std::vector<fs::path> folders,
           entries_of_kind(data_dir / "docs", fs::file_type::directory));
  for (const fs::path& folder : folders)
    if (auto id = unkeyed_id(folder.filename().string())) found.insert(*id);
  if (found.empty()) return {};

  const std::string tag = server_tag(server_url);
  if (tag.empty()) return {};
  for (const std::uint64_t id : found) {
    const std::string old_name = std::to_string(id);
    const std::string new_name = library_name(tag, id);
    const fs::path index_from = index_file_path(data_dir, old_name);
    const fs::path index_to = index_file_path(data_dir, new_name);
    const fs::path docs_from = library_docs_dir(data_dir, old_name);
    const fs::path docs_to = library_docs_dir(data_dir, new_name);
    const bool has_index = !is_free_name(index_from);
    bool index_moved = has_index;  // now, or by the move this one completes
    std::error_code move_ec;
    if (is_free_name(index_to) && is_free_name(docs_to)) {
      // An index read with another library's documents would call them leftovers and lose the
      // user's edits to them: the pair moves together, into names both free, or stays.
      if (has_index) {
        fs::rename(index_from, index_to, move_ec);
        if (move_ec) return cannot_move(index_from, index_to, move_ec);
      }
      if (!is_free_name(docs_from)) {
        fs::rename(docs_from, docs_to, move_ec);
        if (move_ec) {
          // Put back; where that fails too, the next start completes the move as a killed one.
          std::error_code back_ec;
          if (has_index) fs::rename(index_to, index_from, back_ec);
          return cannot_move(docs_from, docs_to, move_ec);
        }
      }
    } else if (!has_index && fs::is_regular_file(index_to, move_ec) && !is_free_name(docs_from) &&
               is_free_name(docs_to)) {
      // A move killed between its two renames left the index at its new name and the folder at
      // its old one: the folder follows now. A keyed library that had no folder of its own loses
      // nothing by it: a document it does not list is taken back into it.
      fs::rename(docs_from, docs_to, move_ec);
      if (move_ec) return cannot_move(docs_from, docs_to, move_ec);
      index_moved = true;
    } else {
      continue;
    }
    // The copy kept beside the index goes with it where it can.
    const fs::path previous_to = previous_index_path(index_to);
    if (index_moved && is_free_name(previous_to))
      fs::rename(previous_index_path(index_from), previous_to, move_ec);
  }
  return {};
}

}  // namespace zelt
