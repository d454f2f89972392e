#include "webui/webui_pointer.hpp"

#include <system_error>

#include "state/state_files.hpp"
#include "util/json.hpp"

namespace zelt {

namespace fs = std::filesystem;

fs::path webui_pointer_path(const fs::path& data_dir) {
  return data_dir / "webui" / "webui.json";
}

std::optional<WebUiPointer> read_webui_pointer(const fs::path& data_dir) {
  auto text = read_file_text(webui_pointer_path(data_dir));
  if (!text) return std::nullopt;
  auto value = parse_json_strict(*text);
  if (!value || !value->is_object()) return std::nullopt;
  WebUiPointer pointer;
  for (auto [key, field] :
       {std::pair{"version", &pointer.version}, std::pair{"sha256", &pointer.sha256},
        std::pair{"origin", &pointer.origin}}) {
    auto it = value->find(key);
    if (it == value->end()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return pointer;
}

Status write_webui_pointer(const fs::path& record_path, const WebUiPointer& pointer) {
  OrderedJson record = OrderedJson::object();
  record["version"] = pointer.version;
  record["sha256"] = pointer.sha256;
  record["origin"] = pointer.origin;
  return write_json_file(record_path, record);
}

bool is_bundle_folder_name(std::string_view version) {
  if (version.empty() || version == "." || version == "..") return false;
  for (char c : version) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_' || c == '+';
    if (!plain) return false;
  }
  return true;
}

std::string offering_origin(std::string_view server_url) {
  const auto scheme_end = server_url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto authority_end = server_url.find_first_of("/?#", scheme_end + 3);
  std::string origin(server_url.substr(0, authority_end));
  if (origin.size() == scheme_end + 3) return {};  // no host
  for (char& c : origin)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return origin;
}

bool serves_origin(const WebUiPointer& pointer, std::string_view server_url) {
  return !pointer.origin.empty() && pointer.origin == offering_origin(server_url);
}

std::optional<fs::path> installed_webui_dir(const fs::path& data_dir, std::string_view server_url) {
  auto pointer = read_webui_pointer(data_dir);
  if (!pointer || !serves_origin(*pointer, server_url)) return std::nullopt;
  const std::string& version = pointer->version;
  if (!is_bundle_folder_name(version)) return std::nullopt;
  fs::path dir = data_dir / "webui" / version;
  std::error_code ec;
  if (!fs::is_regular_file(dir / "index.html", ec)) return std::nullopt;
  return dir;
}

}  // namespace zelt
