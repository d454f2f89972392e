/*
 * Checks clean_info_string and pdf_info_string. clean_info_string decodes a raw
 * document-information string: UTF-16BE when it opens with the FE FF mark, otherwise UTF-8 with
 * bad bytes replaced by U+FFFD. It then trims and collapses whitespace, and returns empty for junk
 * such as file names, producer boilerplate, placeholders, two-letter values or a bare range of
 * years. pdf_info_string reads one key of the trailer's Info dictionary from a document built in
 * memory and opened with open_pdf_bytes.
 */
#include "pdf/info_string.hpp"

#include <gtest/gtest.h>

#include "support/pdf_writer.hpp"

namespace zelt::pdf {
namespace {

// Writes each UTF-16 code unit high byte first, after the FE FF mark unless bom is false; a
// character outside the BMP arrives as its two surrogate units, and a lone surrogate is written as
// is.
std::string utf16be(std::u16string_view text, bool bom = true) {
  std::string bytes = bom ? "\xFE\xFF" : "";
  for (char16_t u : text) {
    bytes += static_cast<char>(u >> 8);
    bytes += static_cast<char>(u & 0xFF);
  }
  return bytes;
}

TEST(CleanInfoString, DecodesAndRejectsJunk) {
  // An expected empty string means the value was rejected as junk, not that decoding failed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Annual   Report \t", "Annual Report"},
      {"A.B", "A.B"},
      {"Microsoft Word - report.docx", ""},
      {"Slides (Microsoft PowerPoint)", ""},
      {"Scan0001.PDF", ""},
      {"notes.doc", ""},
      {"((anonymous))", ""},
      {"UnTitled", ""},
      {"  untitled  ", ""},
      {"AB", ""},
      {"1999 - 2000", ""},
      {"", ""},
      {"Caf\xE9", "Caf\uFFFD"},              // not UTF-8: the byte becomes U+FFFD
      {"\xEF\xBB\xBFTitle", "\uFEFFTitle"},  // a UTF-8 byte-order mark gets no special care
      {utf16be(u"Отчёт о работе"), "Отчёт о работе"},
      {utf16be(u" Untitled "), "Untitled"},  // not trimmed before the tests in this form
      {utf16be(u"Ab"), ""},
      {utf16be(u"Ok\xD800!"), "Ok\uFFFD!"},  // unpaired surrogate
      {utf16be(u"Odd") + "x", "Odd\uFFFD"},  // a lone last byte
      {utf16be(u"\U0001F600 Smile"), "\U0001F600 Smile"},
  };
  for (const auto& [raw, cleaned] : cases) EXPECT_EQ(clean_info_string(raw), cleaned) << raw;
  // An absent value is cleaned to empty as well.
  EXPECT_EQ(clean_info_string(std::nullopt), "");
}

// A one-page document whose trailer's Info is `info` (a direct dictionary or a reference);
// `extra` objects are added before it.
std::string with_info(const std::string& info_entry, const std::vector<std::string>& extra = {}) {
  test::PdfWriter w;
  // The Pages object's number is reserved first so the page can name its parent; its body is set
  // once the page's own number is known.
  const int pages = w.reserve();
  const int page =
      w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 200] >>");
  w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  const int root = w.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  for (const auto& body : extra) w.add(body);
  // info_entry goes into the trailer as given, so an empty string leaves the trailer without Info.
  return w.finish(root, info_entry);
}

// Info is followed through a chain of references: object 4 holds only a reference to object 5.
// Missing or non-dictionary Info gives empty values, and a Title whose value is itself a reference
// reads as empty. The Author (Bo) comes back empty because the cleaning rejects two-letter values.
TEST(PdfInfoString, ReadsTheInformationDictionary) {
  struct Case {
    const char* what;
    std::string pdf;
    std::string title;
    std::string author;
  };
  // Objects 1-3 are the page tree and the catalog; extras start at 4.
  const std::vector<Case> cases = {
      {"direct dictionary", with_info("/Info << /Title (Direct  Title) /Author <4164610A> >>"),
       "Direct Title", "Ada"},
      {"through references",
       with_info("/Info 4 0 R", {"5 0 R", "<< /Title (Referenced) /Author (Bo) >>"}), "Referenced",
       ""},
      {"a title that is a reference", with_info("/Info 4 0 R", {"<< /Title 5 0 R >>", "(Hidden)"}),
       "", ""},
      {"a reference to a missing object", with_info("/Info 9 0 R"), "", ""},
      {"no Info", with_info(""), "", ""},
      {"Info not a dictionary", with_info("/Info (text)"), "", ""},
  };
  for (const auto& c : cases) {
    auto doc = open_pdf_bytes(std::make_shared<const std::string>(c.pdf));
    ASSERT_TRUE(doc) << c.what << ": " << doc.error();
    EXPECT_EQ(pdf_info_string(*doc, "Title"), c.title) << c.what;
    EXPECT_EQ(pdf_info_string(*doc, "Author"), c.author) << c.what;
  }
}

TEST(PdfInfoString, EncryptedStringsAreDecryptedFirst) {
  test::SimplePdfOptions options;
  // The title is UTF-16BE and the document encrypted, so the expected text comes back only if the
  // string is decrypted before it is decoded.
  options.title = utf16be(u"Зашифрованный отчёт");
  options.encrypted = true;
  auto doc = open_pdf_bytes(std::make_shared<const std::string>(test::simple_pdf({{}}, options)));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(pdf_info_string(*doc, "Title"), "Зашифрованный отчёт");
}

}  // namespace
}  // namespace zelt::pdf
