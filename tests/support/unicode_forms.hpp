#pragma once
// A text in one of Unicode's normal forms, so that tests compare what a face shows rather than how
// its glyphs were mapped to characters.

#include <string>

namespace zelt::test {

// In the composed form (NFC): a letter's marks in one order, whatever order a face draws them in.
std::string composed(const std::string& text);

// In the compatibility composed form (NFKC): also the presentation forms a face maps its Arabic
// glyphs to ("ﻃﺒﻘﻪ") folded into the letters they show.
std::string folded(const std::string& text);

}  // namespace zelt::test
