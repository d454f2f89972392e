/*
 * Writes the memory benchmark's inputs: a text file made by repeating one unit until a byte count
 * is reached, and a minimal DOCX built with libzip from three parts (content types, package
 * relationships and a body of repeated paragraphs), each deflated at level 9. Both functions
 * return an error text, or an empty string on success.
 */
#include "memory_inputs.hpp"

#include <zip.h>

#include <fstream>
#include <memory>
#include <string_view>

namespace zelt::bench {

std::string write_repeated_text(const std::filesystem::path& path, const std::string& unit,
                                std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The last unit may overshoot. With a 6-byte unit and bytes = 10, two units (12 bytes) are
  // written before the line end.
  for (std::size_t written = 0; written < bytes; written += unit.size()) out << unit;
  out << '\n';
  out.close();
  return out ? "" : "cannot write " + path.string();
}

std::string write_inflating_docx(const std::filesystem::path& path, std::size_t body_bytes) {
  constexpr std::string_view kParagraph =
      "<w:p><w:r><w:t>Тишина пересекла реку. Поезд ушёл.</w:t></w:r></w:p>";
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  // This leaves room for one paragraph past body_bytes plus the closing tags.
  body.reserve(body_bytes + 256);
  while (body.size() < body_bytes) body += kParagraph;
  body += "</w:body></w:document>";
  const std::string types =
      "<?xml version=\"1.0\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
      "PartName=\"/word/document.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "officeDocument\" Target=\"word/document.xml\"/></Relationships>";

  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (archive == nullptr) return "cannot create " + path.string();
  for (const auto& [name, data] :
       {std::pair<const char*, const std::string*>{"[Content_Types].xml", &types},
        {"_rels/.rels", &rels},
        {"word/document.xml", &body}}) {
    // With flag 0, libzip does not free the buffer, so types, rels and body must stay alive until
    // zip_close reads them.
    zip_source_t* source = zip_source_buffer(archive, data->data(), data->size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A source that zip_file_add rejected still belongs to the caller. One that was added
      // belongs to the archive.
      if (source != nullptr) zip_source_free(source);
      zip_discard(archive);
      return "cannot add " + std::string(name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  // The buffers are read here, at close.
  if (zip_close(archive) != 0) {
    // On failure, zip_close leaves the archive open, so it must still be discarded.
    zip_discard(archive);
    return "cannot write " + path.string();
  }
  return "";
}

}  // namespace zelt::bench
