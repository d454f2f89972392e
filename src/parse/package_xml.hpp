#pragma once
// What the readers of ZIP packages (DOCX, ODT, EPUB) share when they walk the XML inside.

#include <string>
#include <string_view>

#include "parse/xml_reader.hpp"

namespace zelt {

// Pull-reader settings for package XML: no HTML leniency, and text keeps its white space so
// that the spaces at the edges of Word's runs and ODF spans still separate words; callers
// collapse what they collect.
xml::ReaderOptions package_xml_options();

// Space, tab, CR and LF removed from both ends (XML's white space, not Unicode's).
std::string_view trim_xml_space(std::string_view text);

// Entry bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_text(std::string bytes);

struct PackageMetadata {
  std::string title;   // collapsed text of the last "dc:title"
  std::string author;  // collapsed text of the last "dc:creator"
};

// Dublin Core title and author of "docProps/core.xml" or an EPUB package document.
PackageMetadata read_dc_metadata(std::string_view text);

}  // namespace zelt
