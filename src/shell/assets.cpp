#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

namespace zelt::shell {
namespace {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view key) {
  const auto it = std::ranges::find(table, key, &EmbeddedAsset::key);
  return it == table.end() ? nullptr : &*it;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::array<char, 64 * 1024> buffer{};
  std::size_t available_in = asset.size;
  const std::uint8_t* next_in = asset.data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    auto* next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(buffer.data(), buffer.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> asset_bytes(std::span<const EmbeddedAsset> table, std::string_view key) {
  const auto* asset = find_asset(table, key);
  if (!asset) return std::nullopt;
  return decompress(*asset);
}

std::string content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [suffix, type] : kTypes)
      if (ext == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table,
                                       std::string_view path) {
  // Query and fragment are not part of the key.
  path = path.substr(0, path.find_first_of("?#"));
  std::string key = path.empty() || path == "/" ? "/index.html" : std::string(path);
  if (key.front() != '/') key.insert(key.begin(), '/');
  std::string trimmed = key;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::array<std::string, 4> candidates{key, trimmed + ".html", trimmed + "/index.html",
                                              "/index.html"};
  for (const auto& candidate : candidates) {
    const auto* asset = find_asset(table, candidate);
    if (!asset) continue;
    auto bytes = decompress(*asset);
    if (!bytes) return std::nullopt;
    return ServedAsset{candidate, std::move(*bytes), content_type_for(candidate)};
  }
  return std::nullopt;
}

}  // namespace zelt::shell
