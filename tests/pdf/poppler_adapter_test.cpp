/*
 * Tests for the PDF adapter. A small helper opens PDF bytes and gathers every page's glyphs into a
 * GlyphCollector, and a filter picks glyphs out by text. Most tests build PDFs with the test
 * writer, then check the glyph positions, sizes and advances, the page sizes, the lines from
 * build_lines, the Info strings and the error messages. Positions are in points with y measured
 * down from the top of the page, so a baseline at f = 700 on a 792-high page gives y = 92. Opening
 * a document must come before any collection or Info lookup.
 */
#include "pdf/poppler_adapter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "support/pdf_writer.hpp"
#include "support/temp_dir.hpp"

namespace zelt::pdf {
namespace {

using test::PdfPageSpec;
using test::show_text;
using test::simple_pdf;

// Opens the bytes, then collects pages 1 through page_count into a fresh collector. If opening or
// collecting fails, it records a non-fatal test failure and returns whatever was gathered, which
// may be an empty collector.
GlyphCollector collect(const std::string& pdf) {
  auto doc = open_pdf_bytes(std::make_shared<const std::string>(pdf));
  EXPECT_TRUE(doc.has_value()) << doc.error();
  GlyphCollector collector;
  if (doc) {
    auto status = collect_page_glyphs(*doc, collector, 1, doc->page_count());
    EXPECT_TRUE(status.has_value()) << status.error();
  }
  return collector;
}

// Returns pointers into c.glyphs, so the results are valid only while that collector lives and its
// vector is not changed.
std::vector<const PdfGlyph*> glyphs_of(const GlyphCollector& c, std::string_view text) {
  std::vector<const PdfGlyph*> out;
  for (const auto& g : c.glyphs) {
    if (g.text == text) out.push_back(&g);
  }
  return out;
}

// Each text matrix is a b c d e f. The upright, 30-degree and mirrored glyphs are kept, while the
// 90-degree "V" and 45-degree "D" are dropped. The mirrored glyph keeps x = e = 300 and a positive
// size.
TEST(CollectPageGlyphs, KeepsHorizontalTiltedAndMirroredTextDropsVertical) {
  std::string content =
      show_text("/F1", 10, "1 0 0 1 100 700", "(U)") +
      show_text("/F1", 10, "0 1 -1 0 200 600", "(V)") +
      show_text("/F1", 10, "0.866025 0.5 -0.5 0.866025 100 500", "(T)") +
      show_text("/F1", 10, "0.707107 0.707107 -0.707107 0.707107 100 400", "(D)") +
      show_text("/F1", 10, "-1 0 0 1 300 300", "(M)");
  auto c = collect(simple_pdf({{content}}));
  EXPECT_TRUE(glyphs_of(c, "V").empty());
  EXPECT_TRUE(glyphs_of(c, "D").empty());
  auto up = glyphs_of(c, "U");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_NEAR(up[0]->x, 100, 1e-9);
  // 792 page height minus f = 700.
  EXPECT_NEAR(up[0]->y, 92, 1e-9);
  EXPECT_NEAR(up[0]->size, 10, 1e-9);
  EXPECT_NEAR(up[0]->advance, 5, 1e-9);  // /Widths 500
  auto tilted = glyphs_of(c, "T");
  ASSERT_EQ(tilted.size(), 1u);
  EXPECT_NEAR(tilted[0]->size, 7.071, 1e-3);
  auto mirrored = glyphs_of(c, "M");
  ASSERT_EQ(mirrored.size(), 1u);
  EXPECT_NEAR(mirrored[0]->size, 10, 1e-9);
  EXPECT_NEAR(mirrored[0]->x, 300, 1e-9);
}

// Tz and Ts are not reset by ET, so the second block sets Tz back to 100 and the third sets Ts
// back to 0 before drawing.
TEST(CollectPageGlyphs, HorizontalScalingRiseAndCtmEnterTheMatrix) {
  std::string content =
      "BT /F1 10 Tf 50 Tz 1 0 0 1 100 700 Tm (ab) Tj ET\n"
      "BT /F1 10 Tf 100 Tz 1 0 0 1 100 600 Tm 4 Ts (r) Tj ET\n"
      "q 2 0 0 2 0 0 cm BT /F1 10 Tf 0 Ts 1 0 0 1 50 250 Tm (cd) Tj ET Q\n";  // Tz, Ts persist
  auto c = collect(simple_pdf({{content}}));
  auto a = glyphs_of(c, "a"), b = glyphs_of(c, "b");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // The 50 percent horizontal scaling halves a, and the expected size is 10 times the square root
  // of 0.5, about 7.07.
  EXPECT_NEAR(a[0]->size, std::sqrt(0.5) * 10, 1e-9);  // a = 0.5, d = 1
  EXPECT_NEAR(a[0]->advance, 0.5 * a[0]->size, 1e-9);
  EXPECT_NEAR(b[0]->x, 102.5, 1e-9);  // 0.5 x 10 x 50 %
  auto r = glyphs_of(c, "r");
  ASSERT_EQ(r.size(), 1u);
  // Rise 4 lifts the baseline from 600 to 604 before it is flipped against the 792 height.
  EXPECT_NEAR(r[0]->y, 792 - 604, 1e-9);
  EXPECT_NEAR(r[0]->size, 10, 1e-9);
  auto cg = glyphs_of(c, "c"), dg = glyphs_of(c, "d");
  ASSERT_EQ(cg.size(), 1u);
  ASSERT_EQ(dg.size(), 1u);
  // The 2x cm doubles the Tm origin (50, 250) to (100, 500), doubles the size to 20 and doubles
  // the advance to 0.5 x 20 = 10, which puts "d" at 110.
  EXPECT_NEAR(cg[0]->x, 100, 1e-9);
  EXPECT_NEAR(cg[0]->y, 792 - 500, 1e-9);
  EXPECT_NEAR(cg[0]->size, 20, 1e-9);
  EXPECT_NEAR(cg[0]->advance, 10, 1e-9);
  EXPECT_NEAR(dg[0]->x, 110, 1e-9);
}

// Font F2 is a Type 3 font in the test PDF, so a glyph's width is scaled by its FontMatrix rather
// than divided by 1000.
TEST(CollectPageGlyphs, Type3WidthGoesThroughItsFontMatrix) {
  auto c = collect(simple_pdf({{show_text("/F2", 10, "1 0 0 1 100 600", "(aa)")}}));
  auto a = glyphs_of(c, "a");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NEAR(a[0]->advance, 6, 1e-9);  // 60 x 0.01 x 10
  EXPECT_NEAR(a[1]->x - a[0]->x, 6, 1e-9);
  EXPECT_NEAR(a[0]->size, 10, 1e-9);
}

// The hex string holds three two-byte codes, read as A, B, A. The third glyph's x is 100 + 6 + 7 =
// 113, the sum of the first two advances.
TEST(CollectPageGlyphs, CompositeFontWidthsFollowTheTwoByteCodes) {
  auto c = collect(simple_pdf({{show_text("/F4", 10, "1 0 0 1 100 600", "<000100020001>")}}));
  ASSERT_EQ(c.glyphs.size(), 3u);
  EXPECT_EQ(build_lines(c.glyphs).at(0).text, "ABA");
  EXPECT_NEAR(c.glyphs[0].advance, 6, 1e-9);
  EXPECT_NEAR(c.glyphs[1].advance, 7, 1e-9);
  EXPECT_NEAR(c.glyphs[2].x, 113, 1e-9);
}

// A single code can map to several characters: one glyph carries "fi". The next glyph "t" starts
// at 100 + 5, after the fi glyph's advance.
TEST(CollectPageGlyphs, OneGlyphMayCarrySeveralCharacters) {
  auto c = collect(simple_pdf({{show_text("/F3", 10, "1 0 0 1 100 600", "<8074>") +
                                show_text("/F3", 10, "1 0 0 1 100 500", "<812078>")}}));
  auto lines = build_lines(c.glyphs);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "fit");
  EXPECT_EQ(lines[1].text, "\u2022 x");  // the symbol font's private-use bullet
  ASSERT_EQ(glyphs_of(c, "fi").size(), 1u);
  EXPECT_NEAR(glyphs_of(c, "t")[0]->x, 105, 1e-9);
}

// The first page is rotated 90 degrees yet read unrotated, so "Side" keeps x = e and y = 792 -
// 700. The second has a 270 rotation and a MediaBox offset by (10, 20) with size 300 x 500.
TEST(CollectPageGlyphs, RotatedPageIsReadInItsOwnUprightSpace) {
  PdfPageSpec page{show_text("/F1", 10, "1 0 0 1 100 700", "(Side)"), "0 0 612 792", 90};
  PdfPageSpec shifted{show_text("/F1", 10, "1 0 0 1 60 120", "(Low)"), "10 20 310 520", 270};
  auto c = collect(simple_pdf({page, shifted}));
  auto lines = build_lines(c.glyphs);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Side");
  EXPECT_NEAR(lines[0].x_left, 100, 1e-9);
  EXPECT_NEAR(lines[0].y, 92, 1e-9);
  EXPECT_EQ(lines[1].text, "Low");
  EXPECT_NEAR(lines[1].x_left, 60, 1e-9);
  EXPECT_NEAR(lines[1].y, 500 - 120, 1e-9);  // box height minus f, though the box starts at 20
  // page_sizes is keyed by one-based page number and holds the box width and height, not its
  // corners.
  EXPECT_EQ(c.page_sizes.at(1), std::make_pair(612.0, 792.0));
  EXPECT_EQ(c.page_sizes.at(2), std::make_pair(300.0, 500.0));
}

// The middle page has no content but still gets a page_sizes entry. The lines on either side of it
// keep their page numbers 1 and 3.
TEST(CollectPageGlyphs, EmptyPageKeepsItsSize) {
  auto c = collect(simple_pdf({{show_text("/F1", 10, "1 0 0 1 10 10", "(x)")},
                               {"", "0 0 300 400"},
                               {show_text("/F1", 10, "1 0 0 1 10 10", "(y)")}}));
  EXPECT_EQ(c.page_sizes.size(), 3u);
  EXPECT_EQ(c.page_sizes.at(2), std::make_pair(300.0, 400.0));
  auto lines = build_lines(c.glyphs);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].page, 1u);
  EXPECT_EQ(lines[1].page, 3u);
}

// The document has two pages, so the range 2..99 is cut to page 2 alone. That page is blank, so no
// glyphs are found, page_sizes gets one entry and the collector's page ends at 2.
TEST(CollectPageGlyphs, PageRangeIsClamped) {
  auto doc = open_pdf_bytes(std::make_shared<const std::string>(
      simple_pdf({{show_text("/F1", 10, "1 0 0 1 10 10", "(x)")}, {""}})));
  ASSERT_TRUE(doc);
  GlyphCollector c;
  ASSERT_TRUE(collect_page_glyphs(*doc, c, 2, 99));
  EXPECT_TRUE(c.glyphs.empty());
  EXPECT_EQ(c.page_sizes.size(), 1u);
  EXPECT_EQ(c.page, 2u);
}

// A handle keeps its reading state between calls; nothing of one page may leak into the next
// page read through it, whatever the order and whichever collector takes them.
TEST(CollectPageGlyphs, OneHandleReadsPagesAlikeInAnyOrder) {
  // Three pages that differ in rotation, box offset, font and size, so any state kept on the
  // handle from an earlier page would show up as a changed value.
  PdfPageSpec rotated{show_text("/F1", 10, "1 0 0 1 100 700", "(S)"), "0 0 612 792", 90};
  PdfPageSpec shifted{show_text("/F1", 12, "1 0 0 1 60 120", "(L)"), "10 20 310 520", 270};
  PdfPageSpec plain{show_text("/F2", 20, "1 0 0 1 30 40", "(a)")};
  auto pdf = std::make_shared<const std::string>(simple_pdf({rotated, shifted, plain}));
  // Opens a fresh handle for each call, giving the reference result for page n read with nothing
  // before it.
  auto each_alone = [&](std::uint32_t n) {
    auto doc = open_pdf_bytes(pdf);
    GlyphCollector c;
    EXPECT_TRUE(doc && collect_page_glyphs(*doc, c, n, n));
    return c;
  };
  auto doc = open_pdf_bytes(pdf);
  ASSERT_TRUE(doc);
  // The order revisits pages 1 and 3 after other pages, and the comparisons below use exact double
  // equality, not a tolerance.
  for (std::uint32_t n : {3u, 1u, 2u, 1u, 3u}) {
    SCOPED_TRACE(n);
    GlyphCollector c;
    ASSERT_TRUE(collect_page_glyphs(*doc, c, n, n));
    GlyphCollector alone = each_alone(n);
    ASSERT_EQ(c.glyphs.size(), 1u);
    ASSERT_EQ(alone.glyphs.size(), 1u);
    EXPECT_EQ(c.glyphs[0].text, alone.glyphs[0].text);
    EXPECT_EQ(c.glyphs[0].page, n);
    EXPECT_DOUBLE_EQ(c.glyphs[0].x, alone.glyphs[0].x);
    EXPECT_DOUBLE_EQ(c.glyphs[0].y, alone.glyphs[0].y);
    EXPECT_DOUBLE_EQ(c.glyphs[0].size, alone.glyphs[0].size);
    EXPECT_DOUBLE_EQ(c.glyphs[0].advance, alone.glyphs[0].advance);
    EXPECT_EQ(c.page_sizes, alone.page_sizes);
  }
}

// Builds an indirect reference to object n, generation 0.
std::string ref(int n) {
  return std::to_string(n) + " 0 R";
}

// Fonts named by reference are built once per handle and shared by the pages read through it;
// each page must still see exactly the fonts its own resources name, and annotations must
// still be drawn.
TEST(CollectPageGlyphs, PagesSeeOnlyTheirOwnFonts) {
  test::PdfWriter w;
  // Adds a Type1 font whose 95 widths, for codes 32 to 126, are all the given value, and returns
  // its object number. A width of 500 gives an advance of 5 at size 10.
  auto font = [&](int width) {
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(width);
    return w.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar "
        "126 /Widths [" +
        widths + "] /Encoding /WinAnsiEncoding >>");
  };
  const int narrow = font(500), wide = font(700);
  auto fonts = [](std::string_view name, int object) {
    return "/Resources << /Font << /" + std::string(name) + " " + ref(object) + " >> >>";
  };
  const std::string stamp_form =
      ref(w.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + fonts("F1", narrow),
                       "BT /F1 10 Tf 10 10 Td (s) Tj ET"));
  // The link annotation has a border but no appearance stream, so it adds no glyphs to page 1.
  const int link = w.add("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 1] >>");
  // The stamp's normal appearance form draws "s" with the narrow font, and that "s" must appear
  // among page 4's glyphs.
  const int stamp = w.add("<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 200] /AP << /N " +
                          stamp_form + " >> >>");
  struct Page {
    std::string resources, content, extra;
  };
  const std::vector<Page> pages = {
      {fonts("F1", narrow), "BT /F1 10 Tf 10 700 Td (a) Tj ET", "/Annots [" + ref(link) + "]"},
      {fonts("F1", wide), "BT /F1 10 Tf 10 700 Td (b) Tj ET", ""},
      {fonts("F9", narrow), "BT /F1 10 Tf 10 700 Td (c) Tj ET", ""},  // F1 is not its own
      {fonts("F1", narrow), "BT /F1 10 Tf 10 700 Td (d) Tj ET", "/Annots [" + ref(stamp) + "]"},
  };
  // The page tree number is reserved first, because each page names it as /Parent. It is filled in
  // only once all the kids are known.
  const int tree = w.reserve();
  std::string kids;
  for (const Page& page : pages) {
    const int content = w.add_stream("", page.content);
    kids += ref(w.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] " +
                      page.resources + " /Contents " + ref(content) + " " + page.extra + " >>")) +
            " ";
  }
  w.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
  const int catalog = w.add("<< /Type /Catalog /Pages " + ref(tree) + " >>");
  auto pdf = std::make_shared<const std::string>(w.finish(catalog));

  // Lists the page's glyphs as text/advance. std::to_string prints six decimals, so 5 becomes
  // "5.000000".
  auto texts = [](const GlyphCollector& c, std::uint32_t page) {
    std::string out;
    for (const auto& g : c.glyphs)
      if (g.page == page) out += g.text + "/" + std::to_string(g.advance) + " ";
    return out;
  };
  // Page 3's resources name only F9 while its content selects F1, so no glyph is expected from it.
  const std::vector<std::string> expected = {"a/5.000000 ", "b/7.000000 ", "",
                                             "d/5.000000 s/5.000000 "};
  // All pages in one call, and each page alone through one handle in a mixed order.
  auto doc = open_pdf_bytes(pdf);
  ASSERT_TRUE(doc) << doc.error();
  GlyphCollector all;
  ASSERT_TRUE(collect_page_glyphs(*doc, all, 1, 4));
  for (std::uint32_t n = 1; n <= 4; ++n) EXPECT_EQ(texts(all, n), expected[n - 1]) << n;
  auto again = open_pdf_bytes(pdf);
  ASSERT_TRUE(again);
  // A second handle reads single pages in a mixed order, with repeats, so fonts cached from one
  // page are reused on later pages.
  for (std::uint32_t n : {3u, 1u, 4u, 2u, 3u, 1u}) {
    GlyphCollector one;
    ASSERT_TRUE(collect_page_glyphs(*again, one, n, n));
    EXPECT_EQ(texts(one, n), expected[n - 1]) << n;
  }
}

// Info dictionary: a page, then the objects a test adds, then the trailer entries it gives.
std::shared_ptr<const std::string> info_pdf(
    const std::function<std::string(test::PdfWriter&)>& trailer_entries) {
  // The Pages object is reserved before the page that points to it. The callback runs after the
  // catalog is added, so objects it adds come after the catalog.
  test::PdfWriter w;
  int pages = w.reserve();
  int page =
      w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 100 100] >>");
  w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  int catalog = w.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  std::string trailer = trailer_entries(w);
  return std::make_shared<const std::string>(w.finish(catalog, trailer));
}

// Returns nullopt, after recording a failure, when the document does not open.
std::optional<std::string> info_bytes(const std::shared_ptr<const std::string>& pdf,
                                      std::string_view key) {
  auto doc = open_pdf_bytes(pdf);
  EXPECT_TRUE(doc) << doc.error();
  return doc ? pdf_info_bytes(*doc, key) : std::nullopt;
}

// Strings come back as their raw bytes. The FEFF hex string is not decoded, and literal escapes
// such as \( are resolved while the high byte E9 is kept as is.
TEST(PdfInfoBytes, GivesRawStringBytes) {
  auto pdf = info_pdf([](test::PdfWriter& w) {
    int title = w.add("(A title)");
    int info = w.add("<< /Title <FEFF0041> /Author (Caf\xE9 \\(x\\)) /Subject " + ref(title) +
                     " /Keywords () /Creator 5 >>");
    return "/Info " + ref(info);
  });
  EXPECT_EQ(info_bytes(pdf, "Title"), std::string("\xFE\xFF\x00\x41", 4));
  EXPECT_EQ(info_bytes(pdf, "Author"), "Caf\xE9 (x)");
  EXPECT_EQ(info_bytes(pdf, "Subject"), std::nullopt);   // a reference is not followed
  EXPECT_EQ(info_bytes(pdf, "Keywords"), std::nullopt);  // empty
  EXPECT_EQ(info_bytes(pdf, "Creator"), std::nullopt);   // not a string
  EXPECT_EQ(info_bytes(pdf, "Producer"), std::nullopt);
}

// The Info entry may be a direct dictionary or a chain of references. With 128 reference objects
// in between, the title is still found, and with 129 it is not.
TEST(PdfInfoBytes, FindsTheDictionaryDirectOrThroughReferences) {
  auto direct = info_pdf([](test::PdfWriter&) { return "/Info << /Title (Direct) >>"; });
  EXPECT_EQ(info_bytes(direct, "Title"), "Direct");
  auto chain = [](int further) {
    return info_pdf([further](test::PdfWriter& w) {
      int target = w.add("<< /Title (Far) >>");
      for (int i = 0; i < further; ++i) target = w.add(ref(target));
      return "/Info " + ref(target);
    });
  };
  EXPECT_EQ(info_bytes(chain(128), "Title"), "Far");
  EXPECT_EQ(info_bytes(chain(129), "Title"), std::nullopt);
  // No Info entry, a reference to an absent object and a non-dictionary value all give nullopt.
  auto none = info_pdf([](test::PdfWriter&) { return ""; });
  EXPECT_EQ(info_bytes(none, "Title"), std::nullopt);
  auto missing = info_pdf([](test::PdfWriter&) { return "/Info 999 0 R"; });
  EXPECT_EQ(info_bytes(missing, "Title"), std::nullopt);
  auto wrong = info_pdf([](test::PdfWriter&) { return "/Info [1 2]"; });
  EXPECT_EQ(info_bytes(wrong, "Title"), std::nullopt);
}

// An encrypted file whose user password is empty opens without a password. The stream, the Info
// title and the plain-text output all come back decrypted.
TEST(OpenPdf, EmptyPasswordEncryptionIsTransparent) {
  test::SimplePdfOptions options;
  options.encrypted = true;
  options.title = "Secret plans";
  std::string pdf = simple_pdf({{show_text("/F1", 10, "1 0 0 1 10 700", "(Hidden)")}}, options);
  // Checks that the content really is encrypted in the file bytes, so finding "Hidden" later
  // proves decryption ran.
  ASSERT_EQ(pdf.find("Hidden"), std::string::npos);
  auto shared = std::make_shared<const std::string>(pdf);
  EXPECT_EQ(info_bytes(shared, "Title"), "Secret plans");
  auto lines = build_lines(collect(pdf).glyphs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Hidden");
  auto text = pdf_plain_text_bytes(pdf);
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find("Hidden"), std::string::npos);
}

// When a user password is set, opening fails. The plain-text function wraps the same message after
// a "PDF error: " prefix.
TEST(OpenPdf, FailuresSayWhy) {
  test::SimplePdfOptions locked;
  locked.encrypted = true;
  locked.user_password = "secret";
  std::string pdf = simple_pdf({{show_text("/F1", 10, "1 0 0 1 10 700", "(Hidden)")}}, locked);
  auto doc = open_pdf_bytes(std::make_shared<const std::string>(pdf));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "the document is encrypted and needs a password");
  auto text = pdf_plain_text_bytes(pdf);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "PDF error: the document is encrypted and needs a password");

  // Includes the empty string. Each input must fail with a message that says more than the bare
  // prefix.
  for (std::string junk : {std::string("just some text, no PDF"), std::string()}) {
    SCOPED_TRACE(junk);
    auto bad = open_pdf_bytes(std::make_shared<const std::string>(junk));
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
    auto bad_text = pdf_plain_text_bytes(junk);
    ASSERT_FALSE(bad_text);
    EXPECT_TRUE(bad_text.error().starts_with("PDF error: ")) << bad_text.error();
    EXPECT_GT(bad_text.error().size(), std::string("PDF error: ").size());
  }
  // The error for an absent file names its path.
  auto missing = open_pdf_file("/nonexistent/zelt/file.pdf");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("/nonexistent/zelt/file.pdf"), std::string::npos);
  EXPECT_TRUE(pdf_plain_text_file("/nonexistent/zelt/file.pdf").error().starts_with("PDF error: "));
}

// Writes the same bytes to a temporary file, then checks that the file route and the memory route
// give the same line count and the same plain text.
TEST(OpenPdf, FileAndMemoryReadAlike) {
  test::TempDir dir;
  std::string pdf = simple_pdf({{show_text("/F1", 12, "1 0 0 1 72 700", "(First page)")},
                                {show_text("/F1", 12, "1 0 0 1 72 700", "(Second page)")}});
  auto path = dir.write("doc.pdf", pdf);
  auto from_file = open_pdf_file(path);
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(from_file->page_count(), 2u);
  GlyphCollector c;
  ASSERT_TRUE(collect_page_glyphs(*from_file, c, 1, 2));
  EXPECT_EQ(build_lines(c.glyphs).size(), build_lines(collect(pdf).glyphs).size());

  auto text = pdf_plain_text_file(path);
  ASSERT_TRUE(text) << text.error();
  auto first = text->find("First page"), second = text->find("Second page");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // Compares the two expected results whole, so the error states as well as the texts must match.
  EXPECT_EQ(pdf_plain_text_bytes(pdf), text);
}

// A real typesetter's output: embedded-width fonts, kerned word spaces, two sizes. Unfilled
// lines come back exactly, words separated by the gap rule alone.
TEST(CollectPageGlyphs, GroffDocumentComesBackLineByLine) {
  // groff must be on PATH: `command -v` exits with 0 only when it finds the program.
  ASSERT_EQ(std::system("command -v groff >/dev/null 2>&1"), 0)
      << "groff is required (scripts/deps)";
  test::TempDir dir;
  const std::vector<std::string> body = {
      "Reading aloud needs the lines of every page,",
      "rebuilt from where each glyph was drawn.",
      "Word spaces come from the gaps between glyphs.",
  };
  // .nf turns off filling, so each source line stays one output line. .ps sets the point size to
  // 18 for the heading and 10 for the body, .sp adds space, and .bp later starts the second page.
  std::string source = ".nf\n.ps 18\nA Large Heading\n.ps 10\n.sp\n";
  for (const auto& line : body) source += line + "\n";
  source += ".bp\nSecond page\n";
  auto in = dir.write("doc.ms", source);
  auto out = dir.path() / "doc.pdf";
  // The paths are wrapped in single quotes for the shell, and groff's error output is discarded.
  std::string command = "groff -Tpdf '" + in.string() + "' > '" + out.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto doc = open_pdf_file(out);
  ASSERT_TRUE(doc) << doc.error();
  GlyphCollector c;
  ASSERT_TRUE(collect_page_glyphs(*doc, c, 1, doc->page_count()));
  auto lines = build_lines(c.glyphs);
  // Five lines in all: the heading, the three body lines and the one line on page 2.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "A Large Heading");
  EXPECT_NEAR(lines[0].size, 18, 1e-6);
  for (std::size_t i = 0; i < body.size(); ++i) {
    EXPECT_EQ(lines[i + 1].text, body[i]);
    EXPECT_NEAR(lines[i + 1].size, 10, 1e-6);
    // y grows down the page, so each body line must lie below the line before it.
    EXPECT_GT(lines[i + 1].y, lines[i].y);
  }
  EXPECT_EQ(lines[4].text, "Second page");
  EXPECT_EQ(lines[4].page, 2u);
}

}  // namespace
}  // namespace zelt::pdf
