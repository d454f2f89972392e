#pragma once
// Version texts of web-UI bundles ("0.6.0"): numbers separated by dots, most significant first.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zelt {

// One number per dot-separated piece; a piece is trimmed of white space and read as an unsigned
// 64-bit decimal with one optional "+"; an empty piece or one that is no number gives 0.
std::vector<std::uint64_t> version_parts(std::string_view text);

// True when `remote` is greater than `current` by their first three numbers (missing ones 0).
bool is_newer_version(std::string_view remote, std::string_view current);

}  // namespace zelt
