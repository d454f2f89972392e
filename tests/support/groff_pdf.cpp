/*
 * Typesets roff source into a PDF by writing it to a .roff file in the given directory and running
 * groff through the shell. The macro package comes in as an -m option. Every failure yields
 * nothing.
 */
#include "support/groff_pdf.hpp"

#include <cstdlib>
#include <fstream>

namespace zelt::test {

bool groff_available() {
  return std::system("command -v groff >/dev/null 2>&1") == 0;
}

std::optional<std::filesystem::path> groff_pdf(const std::filesystem::path& dir,
                                               std::string_view name, std::string_view source,
                                               std::string_view macros) {
  if (!groff_available()) return std::nullopt;
  const auto in = dir / (std::string(name) + ".roff");
  const auto out = dir / (std::string(name) + ".pdf");
  {
    std::ofstream file(in, std::ios::binary);
    file << source;
    // The file closes at the end of this block, so groff reads the whole source.
    if (!file) return std::nullopt;
  }
  // The paths come from the test's own temporary directory; quoted all the same.
  std::string command = "groff -Tpdf";
  if (!macros.empty()) command += " -m" + std::string(macros);
  // The PDF is written through shell redirection, and groff's error output is discarded.
  command += " '" + in.string() + "' > '" + out.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return out;
}

}  // namespace zelt::test
