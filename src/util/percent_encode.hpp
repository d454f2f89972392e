#pragma once
// Percent-encoding of bytes, for URL query pieces and "file://" URIs.

#include <string>
#include <string_view>

namespace zelt {

// Percent-encodes every byte outside the unreserved set (letters, digits, "-", ".", "_", "~")
// and the bytes of `also_kept` as %XX with upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, std::string_view also_kept = {});

}  // namespace zelt
