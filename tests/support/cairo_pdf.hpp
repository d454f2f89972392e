#pragma once
// Writes PDF files through cairo with a system font (DejaVu Sans), so tests can read text in
// any script, Cyrillic included, set in a real embedded font subset; or shaped by Pango in a
// face of the script (Hebrew and Arabic set right to left, Thai and Devanagari with their marks
// and clusters), as desktop programs write them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelt::test {

struct CairoText {
  std::string text;  // UTF-8
  double x = 72;
  double y = 100;  // baseline, from the top of the page
  double size = 11;
  bool bold = false;
  // A Pango font description ("Noto Sans Thai"), the size above added: the text is shaped and
  // set by Pango with the direction of its first letter, (x, y) its left end on the baseline.
  // Empty: cairo's own text in DejaVu Sans.
  std::string font{};
  // With `font`: a paragraph wrapped at this width, (x, y) the left end of its box on its first
  // baseline, as a word processor sets it; 0 sets one line.
  double width = 0;
  // The paragraph's direction as a document states it (a right-to-left one stands at the right
  // edge of its box), or Pango's guess from its first letter.
  enum class Direction : std::uint8_t { first_letter, left_to_right, right_to_left };
  Direction direction = Direction::first_letter;
  bool justify = false;  // its lines but the last reach both edges of the box
};

struct CairoPdfOptions {
  std::string title;  // the information dictionary's Title; none when empty
  std::string author;
  double width = 595;
  double height = 842;
};

// False when the tests were built without cairo or the file could not be written.
bool cairo_available();
bool write_cairo_pdf(const std::filesystem::path& path,
                     const std::vector<std::vector<CairoText>>& pages,
                     const CairoPdfOptions& options = {});

}  // namespace zelt::test
