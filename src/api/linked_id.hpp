#pragma once
// Ids that stand for a record on the service. A category id is linked when it reads as a signed
// 64-bit decimal integer: an optional "+" or "-", then ASCII digits only, within range. Local ids
// ("c" + digits + hex) never read that way. Only linked ids are ever sent, as the number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelt {

std::optional<std::int64_t> read_linked_id(std::string_view id);

}  // namespace zelt
