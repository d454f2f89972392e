/*
 * Settings and helpers for the readers of XML inside ZIP packages: pull-reader options, XML space
 * trimming, repair of bytes into UTF-8, and Dublin Core title and author.
 */
#include "parse/package_xml.hpp"

#include <cstdint>
#include <utility>

#include "parse/decode.hpp"
#include "util/utf.hpp"

namespace zelt {

xml::ReaderOptions package_xml_options() {
  xml::ReaderOptions options;
  options.trim_text = false;
  options.html_void_elements = false;
  options.html_entities = false;
  options.raw_text_script_style = false;
  return options;
}

std::string_view trim_xml_space(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string utf8_text(std::string bytes) {
  // Valid text comes back without conversion.
  if (is_valid_utf8(bytes)) return bytes;
  return utf8_lossy(bytes);
}

PackageMetadata read_dc_metadata(std::string_view text) {
  enum class Field : std::uint8_t { None, Title, Author };
  PackageMetadata meta;
  Field collecting = Field::None;
  std::string buffer;
  xml::Reader reader(text, package_xml_options());
  for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
    // Both fields share one buffer, and a new title or creator start restarts it, so the last
    // complete element wins. Text of elements nested inside the field is collected too.
    if (e.kind == xml::EventKind::Start && (e.name == "dc:title" || e.name == "dc:creator")) {
      collecting = e.name == "dc:title" ? Field::Title : Field::Author;
      buffer.clear();
    } else if (e.kind == xml::EventKind::End && collecting != Field::None &&
               e.name == (collecting == Field::Title ? "dc:title" : "dc:creator")) {
      (collecting == Field::Title ? meta.title : meta.author) = collapse_whitespace(buffer);
      collecting = Field::None;
    } else if (e.kind == xml::EventKind::Text && collecting != Field::None && !e.unresolved) {
      buffer.append(e.text);
    }
  }
  return meta;
}

}  // namespace zelt
