#pragma once
// Builds ZIP packages (DOCX, ODT, EPUB fixtures) with libzip's writer.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::test {

struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;  // no compression (an EPUB's "mimetype")
  bool link = false;    // a Unix symbolic link whose target is `data`
};

// Writes the entries, in order, to a new archive at `path`; fails the test on a libzip error.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The archive's bytes, as write_zip would write them.
std::string zip_bytes(const std::vector<ZipEntry>& entries);

// A word-processing package: "word/document.xml" wraps `body` (the content of "w:body"); the
// styles and core properties entries are left out when empty.
std::vector<ZipEntry> docx_entries(std::string_view body, std::string_view styles_xml = {},
                                   std::string_view core_xml = {});

// "word/styles.xml" naming paragraph styles: pairs of style id and style name.
std::string docx_styles(const std::vector<std::pair<std::string, std::string>>& styles);

// "docProps/core.xml" with the given title and creator elements (written as given).
std::string docx_core(std::string_view inner);

// An OpenDocument text package whose "content.xml" wraps `text` (the content of "office:text").
std::vector<ZipEntry> odt_entries(std::string_view text);

}  // namespace zelt::test
