#pragma once
// Writes PDF files through cairo with a system font (DejaVu Sans), so tests can read text in
// any script, Cyrillic included, set in a real embedded font subset.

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
