#pragma once
// The front end compressed into the executable at build time, and how its origin serves it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelt::shell {

// One file of the ui/ folder: its key ("/index.html") and its Brotli-compressed bytes.
struct EmbeddedAsset {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;
};

// The table written by the build (generated source).
std::span<const EmbeddedAsset> embedded_assets();

// The plain bytes of one asset by its exact key, or none.
std::optional<std::string> asset_bytes(std::span<const EmbeddedAsset> table, std::string_view key);

// Content type by file extension; unknown extensions are served as bytes.
std::string content_type_for(std::string_view key);

struct ServedAsset {
  std::string key;  // the asset that answered, after the fallbacks
  std::string bytes;
  std::string content_type;
};

// A request path of the asset origin: "" and "/" mean index.html; a missing key falls back to
// key + ".html", key + "/index.html", then "/index.html". None only when even that is missing.
// Decompressed anew on every call: nothing is cached.
std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view path);

}  // namespace zelt::shell
