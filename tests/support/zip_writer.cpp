#include "support/zip_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include "support/temp_dir.hpp"

namespace zelt::test {

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "zip_open " << code;
  for (const ZipEntry& entry : entries) {
    // The buffers stay alive until zip_close, which is when libzip reads them.
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    ASSERT_NE(source, nullptr);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      ADD_FAILURE() << "zip_file_add " << entry.name << ": " << zip_strerror(archive);
      zip_discard(archive);
      return;
    }
    if (entry.stored)
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (entry.link)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777u) << 16);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  const auto path = dir.path() / "archive.zip";
  write_zip(path, entries);
  return TempDir::read_file(path);
}

std::vector<ZipEntry> docx_entries(std::string_view body, std::string_view styles_xml,
                                   std::string_view core_xml) {
  std::vector<ZipEntry> entries;
  entries.push_back({"[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"});
  entries.push_back(
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           std::string(body) + "</w:body></w:document>"});
  if (!styles_xml.empty()) entries.push_back({"word/styles.xml", std::string(styles_xml)});
  if (!core_xml.empty()) entries.push_back({"docProps/core.xml", std::string(core_xml)});
  return entries;
}

std::string docx_styles(const std::vector<std::pair<std::string, std::string>>& styles) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  for (const auto& [id, name] : styles) {
    xml += "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name +
           "\"/><w:pPr/></w:style>";
  }
  return xml + "</w:styles>";
}

std::string docx_core(std::string_view inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         std::string(inner) + "</cp:coreProperties>";
}

std::vector<ZipEntry> odt_entries(std::string_view text) {
  return {
      {"mimetype", "application/vnd.oasis.opendocument.text", true},
      {"content.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
       "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"><office:body><office:"
       "text>" +
           std::string(text) + "</office:text></office:body></office:document-content>"},
  };
}

}  // namespace zelt::test
