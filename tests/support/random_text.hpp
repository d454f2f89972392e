#pragma once
// Random byte strings made of the pieces fast text paths treat apart: ASCII words and blanks,
// two-, three- and four-byte characters (white space and not), control characters and broken
// UTF-8, in any order and at any offset, for tests that compare a fast path with a plain one.

#include <cstdint>
#include <random>
#include <string>

namespace zelt::test {

// `pieces` pieces drawn with `rng`; `broken` allows bytes that are not UTF-8.
std::string random_text(std::mt19937& rng, std::size_t pieces, bool broken = true);

}  // namespace zelt::test
