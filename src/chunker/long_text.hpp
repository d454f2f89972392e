#pragma once
// Cutting a text far longer than a chunk. Every chunk is one speech request, and the service
// refuses or times out on a huge one, so such a text could never be heard whole.

#include <cstddef>
#include <string_view>
#include <vector>

namespace zelt {

// Pieces of at most `max_len` characters, trimmed, each ending at the last line break before the
// limit, else the last space, else a character boundary (the text is valid UTF-8). What is left
// at the end, at most `max_len` characters, goes to `rest` rather than to the list, so that it
// can still share a chunk with what follows.
std::vector<std::string_view> cut_to_length(std::string_view text, std::size_t max_len,
                                            std::string_view& rest);

}  // namespace zelt
