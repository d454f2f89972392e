#include "state/library_names.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "api/http_client.hpp"
#include "state/state_files.hpp"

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

fs::path library_docs_dir(const fs::path& data_dir, std::string_view name) {
  return data_dir / "docs" / std::string(name);
}

void adopt_unkeyed_libraries(const fs::path& data_dir, std::string_view server_url) {
  // Listed first, renamed after: renaming while reading a directory may skip entries.
  std::vector<std::pair<std::uint64_t, bool>> found;  // id, whether it is a documents folder
  std::error_code ec;
  for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code entry_ec;
    if (!name.starts_with("index-") || !name.ends_with(".json") || !it->is_regular_file(entry_ec))
      continue;
    if (auto id = unkeyed_id(std::string_view(name).substr(6, name.size() - 11)))
      found.emplace_back(*id, false);
  }
  for (fs::directory_iterator it(data_dir / "docs", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_symlink(entry_ec) || !it->is_directory(entry_ec)) continue;
    if (auto id = unkeyed_id(it->path().filename().string())) found.emplace_back(*id, true);
  }
  if (found.empty()) return;

  const std::string tag = server_tag(server_url);
  if (tag.empty()) return;
  for (const auto& [id, is_docs] : found) {
    const std::string old_name = std::to_string(id);
    const std::string new_name = library_name(tag, id);
    const fs::path from =
        is_docs ? library_docs_dir(data_dir, old_name) : index_file_path(data_dir, old_name);
    const fs::path to =
        is_docs ? library_docs_dir(data_dir, new_name) : index_file_path(data_dir, new_name);
    if (!is_free_name(to)) continue;
    std::error_code move_ec;
    fs::rename(from, to, move_ec);
  }
}

}  // namespace zelt
