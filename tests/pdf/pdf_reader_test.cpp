#include "pdf/pdf_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "parse/pipeline.hpp"
#include "pdf/poppler_adapter.hpp"
#include "support/cairo_pdf.hpp"
#include "support/groff_pdf.hpp"
#include "support/pdf_writer.hpp"
#include "support/temp_dir.hpp"

namespace zelt {
namespace {

using test::TempDir;

const char* kind_name(BlockKind kind) {
  return kind == BlockKind::Heading ? "H" : "P";
}

// The blocks as "P|text" and "H2|text" lines, and the contents as "level|title|block", so a
// failure shows the whole document.
std::string dump(const DocBlocks& doc) {
  std::string out = "title: " + doc.title + "\nauthor: " + doc.author + "\n";
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    const Block& b = doc.blocks[i];
    out += std::to_string(i) + " " + kind_name(b.kind) +
           (b.kind == BlockKind::Heading ? std::to_string(b.level) : "") + "|" + b.text + "\n";
  }
  for (const auto& e : doc.toc) {
    out += "toc " + std::to_string(e.level) + "|" + e.title + "|" + std::to_string(e.block) + "\n";
  }
  return out;
}

bool any_block_contains(const DocBlocks& doc, std::string_view text) {
  return std::ranges::any_of(
      doc.blocks, [&](const Block& b) { return b.text.find(text) != std::string::npos; });
}

// Every block that is exactly a page number ("-2-", "2") or starts with the running head.
bool has_page_furniture(const DocBlocks& doc, std::string_view running_head) {
  return std::ranges::any_of(doc.blocks, [&](const Block& b) {
    const bool number =
        !b.text.empty() && b.text.find_first_not_of("-– 0123456789") == std::string::npos;
    return number || b.text.starts_with(running_head);
  });
}

// A short report set by groff: a title page with its own contents list (dot leaders made by
// the typesetter), then three numbered sections on pages of their own, each page with a
// running head and a page number in the footer.
std::string groff_report(bool with_info_title) {
  std::string s;
  if (with_info_title)
    s += ".pdfinfo /Title Survey of Glyph Layouts\n.pdfinfo /Author Ada Example\n";
  s += ".ds LH Annual Survey of Reading\n.ds CH\n.ds RH\n.ds CF - \\\\n(PN -\n";
  s += ".LP\n.ce\n.ps 24\n.vs 28\nRebuilding Structure from Glyphs\n.ps 10\n.vs 12\n.sp\n.ce\n"
       "Ada Example\n.sp 3\n.ce\nCONTENTS\n.sp\n.nf\n.ta 4iR\n";
  const char* sections[] = {"Introduction", "Methods of Measurement", "Results and Discussion"};
  for (int i = 0; i < 3; ++i) s += std::string(sections[i]) + "\001" + std::to_string(i + 2) + "\n";
  s += ".fi\n";
  for (int i = 0; i < 3; ++i) {
    s += ".bp\n.LP\n.ps 14\n.vs 18\n\\fB" + std::to_string(i + 1) + ". " + sections[i] +
         "\\fP\n.ps 10\n.vs 12\n.PP\n";
    for (int p = 0; p < 5; ++p) {
      s += "This paragraph of section text goes on long enough to wrap over several lines of "
           "the page, so that the analysis can measure the body size and the distance between "
           "lines.\n";
    }
    s += ".PP\nA second paragraph follows with more words, which keep the page busy and the "
         "reader awake for a while longer than strictly necessary.\n";
  }
  return s;
}

std::vector<std::string> toc_titles(const DocBlocks& doc) {
  std::vector<std::string> out;
  for (const auto& e : doc.toc) out.push_back(e.title);
  return out;
}

const Block* block_at(const DocBlocks& doc, std::uint32_t i) {
  return i < doc.blocks.size() ? &doc.blocks[i] : nullptr;
}

TEST(ParsePdf, GroffReportComesBackWithStructure) {
  TempDir dir;
  auto pdf = test::groff_pdf(dir.path(), "report", groff_report(false));
  ASSERT_TRUE(pdf) << "groff is required (scripts/deps) and must typeset the test document";
  auto doc = parse_pdf(*pdf, "annual_report-2021", true);
  ASSERT_TRUE(doc) << doc.error();
  SCOPED_TRACE(dump(*doc));
  EXPECT_EQ(doc->title, "Rebuilding Structure from Glyphs");  // from the title page
  EXPECT_EQ(doc->author, "");
  EXPECT_FALSE(has_page_furniture(*doc, "Annual Survey"));
  EXPECT_FALSE(any_block_contains(*doc, "analy- sis"));  // hyphenation undone
  // The contents page names the sections: its items replace the heading entries, and point
  // at the headings.
  const auto titles = toc_titles(*doc);
  const std::vector<std::string> sections = {"Introduction", "Methods of Measurement",
                                             "Results and Discussion"};
  ASSERT_GE(titles.size(), 3u);
  EXPECT_TRUE(std::equal(sections.begin(), sections.end(), titles.end() - 3));
  for (std::size_t i = 0; i < 3; ++i) {
    const BlockTocEntry& entry = doc->toc[doc->toc.size() - 3 + i];
    const Block* heading = block_at(*doc, entry.block);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->kind, BlockKind::Heading);
    EXPECT_EQ(heading->text, std::to_string(i + 1) + ". " + sections[i]);
  }
  // The contents heading itself is no entry once the list was read.
  EXPECT_EQ(std::ranges::count(titles, "CONTENTS"), 0);

  // With running heads kept, they and the page numbers stay in the text.
  auto kept = parse_pdf(*pdf, "report", false);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(has_page_furniture(*kept, "Annual Survey")) << dump(*kept);
}

TEST(ParsePdf, InformationDictionaryGivesTitleAndAuthor) {
  TempDir dir;
  auto pdf = test::groff_pdf(dir.path(), "report", groff_report(true));
  ASSERT_TRUE(pdf) << "groff is required (scripts/deps) and must typeset the test document";
  auto doc = parse_pdf(*pdf, "report", true);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->title, "Survey of Glyph Layouts");
  EXPECT_EQ(doc->author, "Ada Example");
}

TEST(ParsePdf, ImportThroughThePipeline) {
  TempDir dir;
  auto pdf = test::groff_pdf(dir.path(), "report", groff_report(false));
  ASSERT_TRUE(pdf) << "groff is required (scripts/deps) and must typeset the test document";
  auto parsed = parse_document(*pdf, SkipConfig{}, 350);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->title, "Rebuilding Structure from Glyphs");
  ASSERT_GE(parsed->toc.size(), 3u);
  const TocEntry& results = parsed->toc.back();
  EXPECT_EQ(results.title, "Results and Discussion");
  ASSERT_LT(results.chunk, parsed->chunks.size());
  EXPECT_EQ(parsed->chunks[results.chunk].text, "3. Results and Discussion");
  EXPECT_EQ(parsed->chunks[results.chunk].heading, 1);
  for (const Chunk& c : parsed->chunks) {
    EXPECT_EQ(c.text.find("Annual Survey"), std::string::npos) << c.text;
  }
}

// Long enough for the glyphs to be read by several workers: the pages still come back in order.
TEST(ParsePdf, LongDocumentKeepsItsPageOrder) {
  std::string source = ".ds CH\n.ds CF - \\\\n(PN -\n";
  for (int i = 1; i <= 24; ++i) {
    if (i > 1) source += ".bp\n";
    source += ".LP\n.ps 14\n.vs 18\n\\fBPart " + std::to_string(i) +
              "\\fP\n.ps 10\n.vs 12\n.PP\nThe body of this part is a sentence long enough to "
              "fill a line of the page and a little more, so it wraps once.\n";
  }
  TempDir dir;
  auto pdf = test::groff_pdf(dir.path(), "long", source);
  ASSERT_TRUE(pdf) << "groff is required (scripts/deps) and must typeset the test document";
  auto doc = parse_pdf(*pdf, "long", true);
  ASSERT_TRUE(doc) << doc.error();
  std::vector<std::string> headings;
  for (const Block& b : doc->blocks) {
    if (b.kind == BlockKind::Heading) headings.push_back(b.text);
  }
  ASSERT_EQ(headings.size(), 24u) << dump(*doc);
  for (int i = 1; i <= 24; ++i) EXPECT_EQ(headings[i - 1], "Part " + std::to_string(i));
  EXPECT_FALSE(has_page_furniture(*doc, "\x01"));
}

// Breaks `text` into lines of at most 70 characters (counted in bytes / 2 for Cyrillic), set
// from `y` down at a pitch of 14, the first line indented.
void add_paragraph(std::vector<test::CairoText>& page, double& y, const std::string& text) {
  std::string line;
  bool first = true;
  auto flush = [&] {
    page.push_back({line, first ? 90.0 : 72.0, y, 11});
    y += 14;
    line.clear();
    first = false;
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + word.size() > 130) flush();
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  if (!line.empty()) flush();
}

// A Russian article set by cairo in DejaVu Sans: a title page with its contents list, then
// three chapters with a running head and printed page numbers one above the file's.
std::vector<std::vector<test::CairoText>> cairo_article() {
  const std::string body =
      "Программа читает документы вслух и восстанавливает их структуру по положению каждого "
      "знака на странице, чтобы слушатель узнавал заголовки, абзацы и подписи к рисункам.";
  std::vector<std::vector<test::CairoText>> pages(4);
  auto& title = pages[0];
  title.push_back({"Восстановление структуры", 150, 120, 22});
  title.push_back({"документа по глифам", 180, 148, 22});
  title.push_back({"Оглавление", 72, 260, 11, true});
  // Printed page numbers: the file's plus one.
  title.push_back({"Введение ........................................ 3", 72, 290, 11});
  title.push_back({"1.1 Методы измерения ......................... 4", 72, 304, 11});
  title.push_back({"Заключение ..................................... 5", 72, 318, 11});
  const char* headings[] = {"Введение", "1.1 Методы измерения", "Заключение"};
  for (int i = 1; i <= 3; ++i) {
    auto& page = pages[i];
    page.push_back({"Вестник чтения вслух, выпуск 7", 72, 40, 9});
    page.push_back({headings[i - 1], 72, 100, 16, true});
    double y = 130;
    for (int p = 0; p < 3; ++p) {
      add_paragraph(page, y, body);
      y += 4;
    }
    if (i == 2) {
      page.push_back({"Рис. 1. Схема установки", 200, y + 10, 10});
      y += 30;
      add_paragraph(page, y, "Ключевые слова: чтение, структура, глифы, страницы и абзацы.");
    }
    page.push_back({"стр. " + std::to_string(i + 2), 290, 800, 10});
  }
  return pages;
}

// Sentences of words from a small list, the same on every run; each sentence opens with its
// tag so that a paragraph's text says where it belongs.
std::string tagged_sentence(const std::string& tag, unsigned& seed) {
  static const char* const kWords[] = {"keeper", "lamp",  "dusk",      "boat", "grey",  "water",
                                       "gulls",  "wall",  "stones",    "wind", "north", "sea",
                                       "salt",   "spray", "fishermen", "nets", "pier",  "shore"};
  std::string s = tag;
  const unsigned count = 10 + seed % 7;
  for (unsigned i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    s += " " + std::string(kWords[(seed >> 16) % std::size(kWords)]);
  }
  return s + ".";
}

// An article set by groff -ms: a title, an abstract and a first section across the page, then
// two columns from the middle of page 1 on, with paragraphs that run from the foot of one
// column to the head of the next and over the page, and a figure caption in a column.
TEST(ParsePdf, TwoColumnArticleIsReadColumnByColumn) {
  unsigned seed = 7;
  std::string source =
      ".TL\nThe Keeper of the Northern Light\n.AU\nA. Writer\n.AB\nThis abstract spans the whole "
      "width of the page above both columns and tells in a few words what the paper is about.\n"
      ".AE\n.NH\nBackground\n.PP\n";
  std::vector<std::string> expected;  // the paragraphs in reading order
  std::string wide;
  for (int i = 1; i <= 8; ++i)
    wide += (i > 1 ? " " : "") + tagged_sentence("Wide" + std::to_string(i), seed);
  source += wide + "\n.2C\n";
  expected.push_back(wide);
  for (int section = 1; section <= 3; ++section) {
    source += ".NH\nSection " + std::to_string(section) + "\n";
    for (int paragraph = 1; paragraph <= 5; ++paragraph) {
      std::string text;
      for (int i = 1; i <= 7; ++i) {
        const std::string tag = "S" + std::to_string(section) + "P" + std::to_string(paragraph) +
                                "W" + std::to_string(i);
        text += (i > 1 ? " " : "") + tagged_sentence(tag, seed);
      }
      source += ".PP\n" + text + "\n";
      expected.push_back(text);
    }
    if (section == 2) {
      source += ".KS\n.sp 1i\n.ce\nFigure 1. The lamp of the northern tower.\n.KE\n";
      expected.push_back("Figure 1. The lamp of the northern tower.");
    }
  }
  TempDir dir;
  auto pdf = test::groff_pdf(dir.path(), "columns", source);
  if (!pdf) GTEST_SKIP() << "groff not available";
  auto doc = parse_pdf(*pdf, "columns", true);
  ASSERT_TRUE(doc) << doc.error();
  SCOPED_TRACE(dump(*doc));
  // Each paragraph whole, none mixed with the other column, all in their order.
  std::size_t at = 0;
  for (const std::string& text : expected) {
    const std::string opening = text.substr(0, text.find(' ') + 1);
    const auto block = std::ranges::find_if(
        doc->blocks, [&](const Block& b) { return b.text.starts_with(opening); });
    ASSERT_NE(block, doc->blocks.end()) << opening;
    EXPECT_EQ(block->text, text) << opening;
    const auto index = static_cast<std::size_t>(block - doc->blocks.begin());
    EXPECT_GE(index, at) << opening;
    at = index;
  }
}

// Words in capitals that groff breaks at a line end, as in a reference manual: "OCTET SE-"
// then "QUENCE." alone on the paragraph's last line, and "OP-" then "TIONAL and absent".
TEST(ParsePdf, TheHalvesOfAWordInCapitalsJoin) {
  const std::string source =
      ".nr LL 2.2i\n.LP\nOutput variable containing the length of the contents of the OCTET "
      "SE\\%QUENCE.\n.LP\nExtract an OCTET SEQUENCE from DER data.\n.nr LL 3.2i\n.LP\nReturns "
      "the type of one element. If an element is OP\\%TIONAL and absent, the call answers that "
      "it was not found.\n";
  TempDir dir;
  auto pdf = test::groff_pdf(dir.path(), "capitals", source);
  if (!pdf) GTEST_SKIP() << "groff not available";
  auto plain = pdf::pdf_plain_text_file(*pdf);
  ASSERT_TRUE(plain) << plain.error();
  // The file sets the words as the case needs.
  ASSERT_NE(plain->find("SE-\nQUENCE."), std::string::npos) << *plain;
  ASSERT_NE(plain->find("OP-\nTIONAL"), std::string::npos) << *plain;
  auto doc = parse_pdf(*pdf, "capitals", true);
  ASSERT_TRUE(doc) << doc.error();
  SCOPED_TRACE(dump(*doc));
  EXPECT_TRUE(any_block_contains(*doc, "the contents of the OCTET SEQUENCE."));
  EXPECT_TRUE(any_block_contains(*doc, "If an element is OPTIONAL and absent"));
  for (const Block& b : doc->blocks) EXPECT_EQ(b.kind, BlockKind::Paragraph) << b.text;
  EXPECT_TRUE(doc->toc.empty());
}

// A narrow column with three short paragraphs that stand apart: a section title that wraps,
// set in bold at the body's size (its first line fills the column), a label line over a title
// ("Example 3.1:" / "Counting the Lamps", the way groff sets example titles), and between
// displays two lines of prose in the body's face, one a lead-in ending in a colon. The titles
// are headings and entries of the contents; the prose is body text. So it stays when pages of
// numbered listings follow, their code in a typewriter face holding most of the characters and
// each line's number in the body's face: the prose's face is still the text's.
TEST(ParsePdf, ATitleThatWrapsIsAHeadingAndProseBetweenDisplaysIsNot) {
  for (const bool listings : {false, true}) {
    SCOPED_TRACE(listings ? "with listings" : "without listings");
    std::string content;
    double y = 100;  // from the top of the page; 10-point type, lines 12 apart
    const auto line = [&](std::string_view font, std::string_view text, double x = 72) {
      content +=
          test::show_text(font, 10, "1 0 0 1 " + std::to_string(x) + " " + std::to_string(792 - y),
                          "(" + std::string(text) + ")");
      y += 12;
    };
    const auto body = [&](std::string_view opening) {
      line("/F6", std::string(opening) + " the keeper climbs the");
      line("/F6", "stairs of the tower and looks out over");
      line("/F6", "the bay before the evening comes.");
    };
    const auto apart = [&] { y += 12; };  // one empty line's space
    body("Every night");
    apart();
    line("/F5", "Reading the Northern Lights Over");
    line("/F5", "the Harbour");
    apart();
    body("After dusk");
    apart();
    line("/F6", "Example 3.1:");
    line("/F6", "Counting the Lamps");
    apart();
    body("At midnight");
    apart();
    line("/F6", "x = a + b", 140);
    apart();
    line("/F6", "For the next step the keeper writes");
    line("/F6", "the formula once more:");
    apart();
    line("/F6", "y = c + d", 140);
    apart();
    line("/F6", "Then the keeper counts them again and");
    line("/F6", "writes the sum beside the first one");
    apart();
    line("/F6", "z = x + y", 140);
    apart();
    body("Before dawn");
    std::vector<test::PdfPageSpec> pages = {{content}};

    // A page as Apache FOP sets a manual: section titles in a sans-serif face of their own and
    // larger than the text, one over a term in a typewriter face, two over the body's first
    // line (one a lead-in standing apart above a display); and a paragraph set with wide line
    // spacing, whose first line is full. Then titles set further above what they head than a
    // line and a half: one over a line of the body alone, one over a subsection's title in a
    // face of its own.
    content.clear();
    y = 100;
    const auto title = [&](std::string_view text) {
      content += test::show_text("/F5", 11.7, "1 0 0 1 72 " + std::to_string(792 - y),
                                 "(" + std::string(text) + ")");
      y += 16;
    };
    body("In the morning");
    apart();
    title("Lamp Control Macros");
    line("/F7", "Refresh");
    line("/F6", "Lights every lamp of the tower again.", 92);
    apart();
    title("Break Menu");
    body("The items of this menu");
    apart();
    title("Example");
    line("/F6", "Here the keeper counts the lamps:");
    apart();
    line("/F6", "x = a + b", 140);
    apart();
    line("/F6", "Actually the keeper counts not the lamps of the tower but");
    y += 6;
    line("/F6", "the ships that pass the harbour in the night.");
    apart();
    title("Version");
    apart();
    line("/F6", "Tower version 2.14.1");
    apart();
    title("Lamp Colours");
    apart();
    line("/F8", "Red and Green Lamps");
    apart();
    body("At noon");
    pages.push_back({content});
    for (int page = 0; listings && page < 2; ++page) {
      content.clear();
      y = 100;
      for (int n = 1; n <= 50; ++n) {
        const std::string number = std::to_string(50 * page + n);
        content +=
            test::show_text("/F6", 10, "1 0 0 1 72 " + std::to_string(792 - y), "(" + number + ")");
        line("/F7", "lamps[" + number + "] = light(tower, " + number + ", dusk);", 90);
      }
      pages.push_back({content});
    }

    TempDir dir;
    const auto path = dir.write("harbour.pdf", test::simple_pdf(pages));
    auto doc = parse_pdf(path, "harbour", true);
    ASSERT_TRUE(doc) << doc.error();
    SCOPED_TRACE(dump(*doc));
    const struct {
      const char* text;
      BlockKind kind;
    } expected[] = {
        {"Reading the Northern Lights Over the Harbour", BlockKind::Heading},
        {"Example 3.1: Counting the Lamps", BlockKind::Heading},
        {"For the next step the keeper writes the formula once more:", BlockKind::Paragraph},
        {"Then the keeper counts them again and writes the sum beside the first one",
         BlockKind::Paragraph},
        {"Lamp Control Macros", BlockKind::Heading},
        {"Refresh", BlockKind::Paragraph},
        {"Break Menu", BlockKind::Heading},
        {"Example", BlockKind::Heading},
        {"Here the keeper counts the lamps:", BlockKind::Paragraph},
        {"Actually the keeper counts not the lamps of the tower but", BlockKind::Paragraph},
        {"Version", BlockKind::Heading},
        {"Tower version 2.14.1", BlockKind::Paragraph},
        {"Lamp Colours", BlockKind::Heading},
        {"Red and Green Lamps", BlockKind::Heading},
    };
    for (const auto& e : expected) {
      const auto block = std::ranges::find(doc->blocks, std::string(e.text), &Block::text);
      ASSERT_NE(block, doc->blocks.end()) << e.text;
      EXPECT_STREQ(kind_name(block->kind), kind_name(e.kind)) << e.text;
    }
    EXPECT_EQ(toc_titles(*doc),
              (std::vector<std::string>{"Reading the Northern Lights Over the Harbour",
                                        "Example 3.1: Counting the Lamps", "Lamp Control Macros",
                                        "Break Menu", "Example", "Version", "Lamp Colours",
                                        "Red and Green Lamps"}));
  }
}

// A page of a manual in Japanese or Chinese as DocBook's LaTeX road sets it: a numbered section
// title, then paragraphs half a line apart whose first word is a Latin one in a serif face, the
// rest in a CJK face that sets every glyph one em wide, and a line of Latin prose.
struct CjkParagraph {
  std::string word;  // in the serif face
  double run_x;      // where the CJK run after it starts: the word's advance and a word space
  std::string run;   // in the CJK face, ending near the right edge
  std::string second_line;
};
std::vector<std::vector<test::CairoText>> cjk_manual(const std::string& font,
                                                     const std::string& title,
                                                     const std::vector<CjkParagraph>& paragraphs) {
  std::vector<test::CairoText> page;
  page.push_back({title, 72, 100, 14, false, font});
  double y = 130;
  for (const CjkParagraph& p : paragraphs) {
    page.push_back({p.word, 72, y, 10, false, "DejaVu Serif"});
    page.push_back({p.run, p.run_x, y, 10, false, font});
    page.push_back({p.second_line, 72, y + 12, 10, false, font});
    y += 12 + 18;
  }
  page.push_back({"Debian GNU/Linux keeps the lamps of the harbour lit all night.", 72, y, 10,
                  false, "DejaVu Serif"});
  return {page};
}

// A page of a library reference as texinfo sets it: a chapter title, a line of prose, then the
// prototypes of a class in pairs, in a typewriter face with each argument's name in the text's
// face (where texinfo slants it), the pairs a half line apart.
std::string prototype_page() {
  std::string content;
  double y = 100;
  content += test::show_text("/F5", 14, "1 0 0 1 72 " + std::to_string(792 - y),
                             "(4 Matrix and Vector Operations)");
  y += 30;
  content += test::show_text("/F6", 10, "1 0 0 1 72 " + std::to_string(792 - y),
                             "(The class holds a column of numbers and answers these calls.)");
  const auto escaped = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '(' || c == ')' ? std::string("\\") + c : std::string(1, c);
    return out;
  };
  // Runs in Courier (0.6 of the size) and one-letter argument names in the text face (0.556).
  const auto prototype = [&](const std::vector<std::string>& runs) {
    double x = 72;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const bool name = i % 2 == 1;
      content += test::show_text(name ? "/F6" : "/F7", 10,
                                 "1 0 0 1 " + std::to_string(x) + " " + std::to_string(792 - y),
                                 "(" + escaped(runs[i]) + ")");
      x += static_cast<double>(runs[i].size()) * (name ? 5.56 : 6.0);
    }
    y += 12;
  };
  y += 18;
  prototype({"ColumnVector diag (int ", "k", ") const"});
  prototype({"ColumnVector diag (int ", "k", ", int ", "n", ") const"});
  y += 6;
  prototype({"Matrix first (double ", "a", ") const"});
  prototype({"Matrix second (double ", "b", ") const"});
  y += 6;
  prototype({"RowVector column_min (int ", "k", ") const"});
  prototype({"RowVector column_max (int ", "k", ") const"});
  return test::simple_pdf({{content}});
}

// Paragraphs that stand apart in a face little of the text is set in and are no titles that
// wrapped: two-line prose of a Japanese or Chinese manual (a face that sets ideographs and kana
// is no typewriter face, so it is the text's own), and pairs of C++ prototypes (lines all in a
// typewriter face are code, not a title). They are body text; the section title stays a heading.
TEST(ParsePdf, ProseInACjkFaceAndPrototypesInATypewriterFaceAreBody) {
  if (!test::cairo_available()) GTEST_SKIP() << "tests built without cairo";
  struct Expected {
    std::string start;  // of the block's text
    BlockKind kind;
  };
  const struct {
    const char* name;
    std::vector<std::vector<test::CairoText>> drawn;  // the pages cairo draws, or
    std::string pdf;                                  // the file's bytes
    std::vector<Expected> expected;
  } layouts[] = {
      {"a Japanese manual",
       cjk_manual("Noto Sans CJK JP", "1.1 灯台と港",
                  {{"Debian", 110,
                    "の灯台守は毎晩日が沈む前に塔の階段を登り、湾の向こうに船の灯りが見えるかど"
                    "うかを",
                    "確かめてから、大きなランプに火をともします。"},
                   {"GNU", 100,
                    "の港では夕方になると小さな舟が次々に戻ってきて、岸壁の古い杭に綱を結びつけ"
                    "て",
                    "いく"},
                   {"Autotools", 122,
                    "は灯台の記録を整える道具で、毎晩の天気と風向きと通った船の数を一冊の帳面に"
                    "書き",
                    "留めます。"}}),
       "",
       {{"1.1 灯台と港", BlockKind::Heading},
        {"Debian の灯台守は", BlockKind::Paragraph},
        {"GNU の港では", BlockKind::Paragraph},
        {"Autotools は灯台の", BlockKind::Paragraph}}},
      {"a Chinese manual",
       cjk_manual(
           "Noto Sans CJK SC", "1.1 灯塔与港口",
           {{"Debian", 110,
             "的灯塔看守人每天傍晚在太阳落山之前登上塔楼的台阶，看看海湾对面是否有船只的",
             "灯光，然后点亮那盏大灯，一直守到第二天早上太阳升起。"},
            {"GNU", 100,
             "的港口在傍晚时分，一艘艘小船陆续回来，把缆绳系在码头边那些古老的木桩上，直"
             "到",
             "天黑"},
            {"Autotools", 122,
             "是整理灯塔记录的工具，每天晚上把天气、风向和经过的船只数目都写在一本本子", "上。"}}),
       "",
       {{"1.1 灯塔与港口", BlockKind::Heading},
        {"Debian 的灯塔看守人", BlockKind::Paragraph},
        {"GNU 的港口在傍晚", BlockKind::Paragraph},
        {"Autotools 是整理", BlockKind::Paragraph}}},
      {"a C++ library reference",
       {},
       prototype_page(),
       {{"4 Matrix and Vector Operations", BlockKind::Heading},
        {"ColumnVector diag (int k) const ColumnVector diag (int k, int n) const",
         BlockKind::Paragraph},
        {"Matrix first (double a) const Matrix second (double b) const", BlockKind::Paragraph}}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    const auto path = dir.path() / "manual.pdf";
    if (layout.drawn.empty()) {
      dir.write("manual.pdf", layout.pdf);
    } else {
      ASSERT_TRUE(test::write_cairo_pdf(path, layout.drawn));
    }
    auto doc = parse_pdf(path, "manual", true);
    ASSERT_TRUE(doc) << doc.error();
    SCOPED_TRACE(dump(*doc));
    for (const Expected& e : layout.expected) {
      const auto block = std::ranges::find_if(
          doc->blocks, [&](const Block& b) { return b.text.starts_with(e.start); });
      ASSERT_NE(block, doc->blocks.end()) << e.start;
      EXPECT_STREQ(kind_name(block->kind), kind_name(e.kind)) << e.start;
    }
  }
}

TEST(ParsePdf, CyrillicArticleSetByCairo) {
  if (!test::cairo_available()) GTEST_SKIP() << "tests built without cairo";
  TempDir dir;
  const auto path = dir.path() / "статья.pdf";
  ASSERT_TRUE(test::write_cairo_pdf(path, cairo_article()));
  auto doc = parse_pdf(path, "статья", true);
  ASSERT_TRUE(doc) << doc.error();
  SCOPED_TRACE(dump(*doc));
  EXPECT_EQ(doc->title, "Восстановление структуры документа по глифам");
  EXPECT_FALSE(has_page_furniture(*doc, "Вестник чтения"));
  EXPECT_FALSE(any_block_contains(*doc, "стр. "));
  EXPECT_TRUE(any_block_contains(*doc, "\uFFFC Рис. 1. Схема установки"));
  const auto titles = toc_titles(*doc);
  for (const char* item : {"Введение", "1.1 Методы измерения", "Заключение"}) {
    const auto it = std::ranges::find(titles, item);
    ASSERT_NE(it, titles.end()) << item;
    const Block* target = block_at(*doc, doc->toc[it - titles.begin()].block);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->kind, BlockKind::Heading) << item;
  }
  EXPECT_EQ(std::ranges::count(titles, "Ключевые слова"), 1);
  // The contents items took the place of the heading entries.
  EXPECT_EQ(std::ranges::count(titles, "Введение"), 1);
  EXPECT_EQ(std::ranges::count(titles, "Оглавление"), 0);

  // The information dictionary's title, in UTF-16 with a byte-order mark, wins.
  test::CairoPdfOptions options;
  options.title = "Структура документа";
  options.author = "А. Б. Иванов";
  const auto titled = dir.path() / "titled.pdf";
  ASSERT_TRUE(test::write_cairo_pdf(titled, cairo_article(), options));
  auto with_info = parse_pdf(titled, "titled", true);
  ASSERT_TRUE(with_info) << with_info.error();
  EXPECT_EQ(with_info->title, "Структура документа");
  EXPECT_EQ(with_info->author, "А. Б. Иванов");
}

// Pages set by Pango as desktop programs set them: right-to-left lines placed in the order of
// display, Indic clusters whose glyphs stand out of reading order (with the text they stand for
// beside them), Thai marks as glyphs of their own.
TEST(ParsePdf, EveryScriptIsReadInTheOrderOfItsText) {
  if (!test::cairo_available()) GTEST_SKIP() << "tests built without cairo";
  const struct {
    const char* name;
    const char* font;
    const char* title;
    std::vector<std::string> body;  // one paragraph, a line each
    const char* separator = " ";    // between its lines when read
  } cases[] = {
      {"Hebrew",
       "Noto Sans Hebrew",
       "סרגל גלילה אופקי",
       {"הסרגל מופיע בתחתית החלון (Windows) מאז 2023,", "ומאפשר לגלול את התוכן משמאל לימין."}},
      {"Arabic, with a mark",
       "Noto Naskh Arabic",
       "اللغة العربيّة",
       {"تستخدم اللغة العربية في 22 دولة، ويكتب", "النص من اليمين إلى اليسار (RTL)."}},
      // The face draws lam-alef as a lam and an alef without an advance over it.
      {"Arabic, with lam-alef",
       "Noto Naskh Arabic",
       "السلام عليكم",
       {"لا أعرف الآن ماذا حدث خلال الأسبوع الأول."}},
      // Letters with two marks, whose marks cairo draws in a span of their own.
      {"pointed Hebrew",
       "Noto Sans Hebrew",
       "בְּרֵאשִׁית",
       {"בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ.", "שָׁלוֹם, זֶה מִשְׁפָּט רִאשׁוֹן בַּסֵּפֶר."}},
      {"pointed Hebrew in DejaVu Sans",
       "DejaVu Sans",
       "הַיֶּלֶד",
       {"הַיֶּלֶד כָּתַב מִכְתָּב אָרֹךְ לְסָבָתוֹ, וְהִיא שָׂמְחָה מְאֹד."}},
      // Subscript consonants set without an advance; Burmese vowel signs in a span of their own.
      {"Khmer", "Noto Sans Khmer", "កម្ពុជា", {"ខ្លួនឯងនៅក្នុងប្រទេសកម្ពុជា"}, ""},
      {"Burmese", "Noto Sans Myanmar", "မြန်မာ", {"ဆုံးဖြတ်ချက် ပုံစံ အဆုံး"}},
      // Broken between two words, with no space: Thai spaces only its phrases.
      {"Thai",
       "Noto Sans Thai",
       "สำหรับผู้ใช้",
       {"กรุณาใช้ apt-cdrom เพื่อให้ APT รู้จักซีดีรอม", "นี้ ข้อมูลเกี่ยวกับเครื่องพิมพ์ที่ซ่อนไว้"},
       ""},
      {"Devanagari",
       "Noto Sans Devanagari",
       "चिह्न और संकेत",
       {"उपयोगकर्ता यहाँ फ़ाइलें खोलने का काम करते हैं,", "और किसी भी चिह्न को हटा सकते हैं।"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each line in a box as wide as the text: Pango sets a right-to-left one at its right edge.
    std::vector<test::CairoText> page{{c.title, 72, 100, 22, false, c.font, 451}};
    double y = 150;
    std::string paragraph;
    for (const std::string& line : c.body) {
      page.push_back({line, 72, y, 12, false, c.font, 451});
      paragraph += (paragraph.empty() ? "" : c.separator) + line;
      y += 16;
    }
    TempDir dir;
    const auto path = dir.path() / "script.pdf";
    ASSERT_TRUE(test::write_cairo_pdf(path, {page}));
    auto doc = parse_pdf(path, "script", true);
    ASSERT_TRUE(doc) << doc.error();
    SCOPED_TRACE(dump(*doc));
    EXPECT_EQ(doc->title, c.title);
    ASSERT_EQ(doc->blocks.size(), 2u);
    EXPECT_EQ(doc->blocks[0].text, c.title);
    EXPECT_EQ(doc->blocks[1].text, paragraph);
  }
}

// A word a zero-width non-joiner keeps apart ("درس" and "ها") reads whole, without a space in
// it. LibreOffice draws the non-joiner as a space pulled back by a kern, where the letter after it
// stands; Chromium as a space in a span of its own there, each letter in a span of its own
// (tests/data/pdf/make_office_samples.sh, make_chromium_samples.sh). Each sentence is set in two
// faces.
TEST(ParsePdf, PersianWordsWithANonJoinerReadWhole) {
  const std::vector<std::string> sentences = {
      "این کتاب را می\u200Cخوانم و روبه\u200Cروی خانه می\u200Cنشینم.",
      "نامه\u200Cها را به\u200Cسرعت می\u200Cنویسم و درس\u200Cها را می\u200Cخوانیم.",
      "نسخه\u200Cهای پشتیبانی\u200Cشده سال\u200Cها کار می\u200Cکند."};
  std::vector<std::string> chromium = sentences;
  chromium.push_back(
      "ما می\u200Cخواهیم سیستم\u200Cعامل را نصب کنیم و همه\u200Cچیز به\u200Cخوبی کار "
      "می\u200Cکند.");
  const struct {
    const char* file;
    std::vector<std::string> sentences;
  } cases[] = {
      {"pdf/persian-nonjoiner.pdf", sentences},
      {"pdf/chromium-persian-nonjoiner.pdf", chromium},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto doc = parse_pdf(test::test_data(c.file), "persian", true);
    ASSERT_TRUE(doc) << doc.error();
    SCOPED_TRACE(dump(*doc));
    std::string text;
    for (const Block& block : doc->blocks) text += block.text + "\n";
    EXPECT_EQ(doc->title, "کتاب\u200Cهای فارسی");
    for (const std::string& sentence : c.sentences) {
      const std::size_t first = text.find(sentence);
      EXPECT_NE(first, std::string::npos) << sentence;
      if (first == std::string::npos) continue;
      EXPECT_NE(text.find(sentence, first + 1), std::string::npos) << sentence;
    }
  }
}

// Paragraphs set close, a gap of 1.44 line steps between them, each read as a block of its own
// where nothing but the gap parts them (three end without a stop). Chromium puts each line at a
// whole pixel, so the one line step shows as two a pixel apart, and the next page's two columns
// add more of the longer one (tests/data/pdf/make_chromium_samples.sh). The page's last paragraph
// meets the next page, where no gap counts.
TEST(ParsePdf, ChromiumParagraphsSetCloseStayApart) {
  std::istringstream in(TempDir::read_file(test::test_data("pdf/chromium-close-paragraphs.txt")));
  std::vector<std::string> source;  // the title, then the first page's paragraphs
  for (std::string line; source.size() < 7 && std::getline(in, line);) source.push_back(line);
  ASSERT_EQ(source.size(), 7u);
  auto doc = parse_pdf(test::test_data("pdf/chromium-close-paragraphs.pdf"), "close", true);
  ASSERT_TRUE(doc) << doc.error();
  SCOPED_TRACE(dump(*doc));
  EXPECT_EQ(doc->title, source[0]);
  ASSERT_GT(doc->blocks.size(), source.size());
  for (std::size_t i = 1; i + 1 < source.size(); ++i) {
    EXPECT_EQ(doc->blocks[i].text, source[i]) << i;
  }
}

// wkhtmltopdf draws a Hebrew page glyph by glyph and maps the space of the Hebrew face to a tab
// (tests/data/pdf/make_wkhtml_samples.sh): the Latin phrases, the numbers and the bracketed
// phrase of its right-to-left lines read as written, in the order of their words.
TEST(ParsePdf, LatinPhrasesOnAWkhtmltopdfHebrewPageReadAsWritten) {
  auto doc = parse_pdf(test::test_data("pdf/wkhtml-hebrew.pdf"), "hebrew", true);
  ASSERT_TRUE(doc) << doc.error();
  SCOPED_TRACE(dump(*doc));
  std::string text;
  for (const Block& block : doc->blocks) text += block.text + "\n";
  EXPECT_EQ(doc->title, "דוח פעילות לשנת 2023");
  for (const char* sentence :
       {"כדי להתקין את התוכנה הריצו את הפקודה sudo apt install zelt במסוף של המחשב.",
        "התוכנה נבדקה על Red Hat וגם ב-Debian 12 ועל Ubuntu 22.04 בהצלחה רבה.",
        "הדוח השנתי (Annual Report) פורסם בחודש שעבר."}) {
    EXPECT_NE(text.find(sentence), std::string::npos) << sentence;
  }
}

// A list lettered in Hebrew, its items set close below a paragraph
// (tests/data/pdf/make_wkhtml_samples.sh, make_chromium_samples.sh): wkhtmltopdf draws each
// item's label with a tab after it; on Chromium's narrow page an item wraps before its last word,
// a version in brackets, and the title, set large, before its year. Each item is a block of its
// own, read as written, and the title one heading.
TEST(ParsePdf, LetteredHebrewItemsStandApartAndReadAsWritten) {
  const std::vector<std::string> items = {
      "א. סיום ההגירה לשרתי AWS", "ב. עדכון מדיניות האבטחה (גרסה 4.1)", "ג. הכשרת העובדים החדשים"};
  const struct {
    const char* file;
    std::vector<std::string> headings;
    std::string lead;
  } cases[] = {
      {"pdf/wkhtml-hebrew-list.pdf", {}, "בשנה החולפת השלמנו את רוב המשימות שתכננו:"},
      {"pdf/chromium-hebrew-list.pdf",
       {"דוח פעילות לשנת 2023"},
       "בשנה החולפת השלמנו את רוב המשימות שתכננו, והצוות גדל לשנים עשר אנשים."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto doc = parse_pdf(test::test_data(c.file), "list", true);
    ASSERT_TRUE(doc) << doc.error();
    SCOPED_TRACE(dump(*doc));
    std::vector<std::string> headings;
    std::vector<std::string> read;
    for (const Block& b : doc->blocks) {
      (b.kind == BlockKind::Heading ? headings : read).push_back(b.text);
    }
    std::vector<std::string> written = {c.lead};
    written.insert(written.end(), items.begin(), items.end());
    EXPECT_EQ(headings, c.headings);
    EXPECT_EQ(read, written);
  }
}

// Right-to-left paragraphs set by Pango as a word processor sets them: in the direction the
// document gives them, wrapped at a width and standing at its right edge. Each reads whole, every
// line in the paragraph's direction, though some begin or end with a Latin word or a number, or
// hold more Latin letters than Hebrew ones; a range of years opening a line of Arabic keeps its
// order.
TEST(ParsePdf, RightToLeftParagraphsReadAsWritten) {
  if (!test::cairo_available()) GTEST_SKIP() << "tests built without cairo";
  const struct {
    const char* name;
    const char* font;
    const char* title;
    const char* text;
    double width;
  } cases[] = {
      {"Hebrew listing systems", "Noto Sans Hebrew", "כותרת הדף",
       "בשנה האחרונה בדקנו את התוכנה על מערכות רבות ושונות: על Windows ועל macOS ועל Linux ועל "
       "WebKit ועל FreeBSD ועל Android ועל NetBSD ועל Haiku. בכל המערכות האלה היא פעלה היטב, ולא "
       "מצאנו בה תקלות מיוחדות. Version 2 של התוכנה 3 תצא בחודש הבא.",
       260},
      {"Arabic opening with Linux", "Noto Sans Arabic", "عنوان الصفحة",
       "Linux هو الأداة الأكثر استخداما في خوادم الإنترنت اليوم، ويستخدمه المبرمجون أكثر من Python "
       "في كثير من المشاريع الكبيرة والصغيرة على حد سواء، وهذا ما تؤكده الدراسات الحديثة التي نشرت "
       "في السنوات الأخيرة.",
       260},
      {"Arabic ranges of years", "Noto Sans Arabic", "عنوان الصفحة",
       "عرضت الجمعية في معرضها الكبير صورا ووثائق نادرة من سنوات 1909-2009 ومن سنوات 1920-1930 ومن "
       "سنوات 1950-1960 ومن سنوات 1970-1980 ومن سنوات 1990-2000، وحضره عدد كبير من الأعضاء "
       "والزوار.",
       230},
      {"Persian with versions and a folder", "Noto Sans Arabic", "عنوان الصفحة",
       "برای نصب این برنامه به سیستم عامل Debian 12 یا Ubuntu 22.04 نیاز دارید. فایل نصب را از "
       "پوشه "
       "Downloads اجرا کنید و مراحل نصب را یکی پس از دیگری دنبال کنید تا برنامه آماده شود.",
       260},
  };
  constexpr auto kRightToLeft = test::CairoText::Direction::right_to_left;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "paragraph.pdf";
    ASSERT_TRUE(test::write_cairo_pdf(
        path, {{{c.title, 72, 100, 22, false, c.font, c.width, kRightToLeft},
                {c.text, 72, 150, 12, false, c.font, c.width, kRightToLeft}}}));
    auto doc = parse_pdf(path, "paragraph", true);
    ASSERT_TRUE(doc) << doc.error();
    SCOPED_TRACE(dump(*doc));
    ASSERT_EQ(doc->blocks.size(), 2u);
    EXPECT_EQ(doc->blocks[0].text, c.title);
    EXPECT_EQ(doc->blocks[1].text, c.text);
  }
}

// Paragraphs of both directions on one page, each in the direction the document gives it: a
// paragraph reads in the direction of its own letters, whatever most of the page's letters say
// (Hebrew examples holding a Latin word on an English page, an English line quoting Hebrew among
// Hebrew paragraphs).
TEST(ParsePdf, ParagraphsReadInTheirOwnDirectionWhateverThePage) {
  if (!test::cairo_available()) GTEST_SKIP() << "tests built without cairo";
  constexpr auto kLtr = test::CairoText::Direction::left_to_right;
  constexpr auto kRtl = test::CairoText::Direction::right_to_left;
  struct Paragraph {
    const char* text;
    test::CairoText::Direction direction;
    double size = 12;
    double width = 451;
  };
  const char* hebrew =
      "הסרגל מופיע בתחתית החלון ומאפשר לגלול את התוכן משמאל לימין, כמו בכל תוכנה אחרת שאנחנו "
      "מכירים היטב, והוא נעלם כאשר כל התוכן נכנס לחלון ואין צורך לגלול אותו בכלל.";
  const char* english =
      "The installer copies the program to the disk, asks for the name of the user and the "
      "language of the desktop, and then restarts the machine once everything is in place.";
  const struct {
    const char* name;
    const char* font;
    std::vector<Paragraph> page;  // the first is the title
  } cases[] = {
      {"Hebrew holding a Latin word, on an English page",
       "Noto Sans Hebrew",
       {{"Examples of Hebrew", kLtr, 22},
        {english, kLtr},
        {"התקנו את Debian על המחשב הישן", kRtl},
        {english, kLtr},
        {"הגרסה החדשה של GTK כבר זמינה", kRtl},
        {english, kLtr}}},
      {"English quoting Hebrew, among Hebrew paragraphs",
       "Noto Sans Hebrew",
       {{"כותרת הדף", kRtl, 22},
        {hebrew, kRtl},
        {"The word שלום means peace, and it is also said when two people meet or part", kLtr},
        {hebrew, kRtl}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::CairoText> page;
    double y = 100;
    for (const Paragraph& p : c.page) {
      page.push_back({p.text, 72, y, p.size, false, c.font, p.width, p.direction});
      y += p.size > 12 ? 90 : 80;
    }
    TempDir dir;
    const auto path = dir.path() / "page.pdf";
    ASSERT_TRUE(test::write_cairo_pdf(path, {page}));
    auto doc = parse_pdf(path, "page", true);
    ASSERT_TRUE(doc) << doc.error();
    SCOPED_TRACE(dump(*doc));
    EXPECT_EQ(doc->title, c.page.front().text);
    std::vector<std::string> read;
    for (const Block& b : doc->blocks) read.push_back(b.text);
    std::vector<std::string> written;
    for (const Paragraph& p : c.page) written.emplace_back(p.text);
    EXPECT_EQ(read, written);
  }
}

// Paragraphs wrapped as desktop programs wrap them: Japanese between any two characters, Thai
// between two words of a phrase or, with the space drawn at the line's end, between phrases.
// Scripts written without spaces read whole across their line ends; beside a Latin word the
// space stays, as it is drawn within the lines.
TEST(ParsePdf, WrappedLinesOfScriptsWithoutSpacesReadWhole) {
  if (!test::cairo_available()) GTEST_SKIP() << "tests built without cairo";
  const struct {
    const char* name;
    const char* font;
    const char* title;
    std::vector<std::string> lines;
    const char* paragraph;
  } cases[] = {
      {"Japanese",
       "Noto Sans CJK JP",
       "1.1 ディストリビューション",
       {"Debian プロジェクトは自由なオペレーティングシステムを作",
        "り、配布するための団体です。世界中の開発者が参加する Debian",
        "は、そのディストリビューションの名前でもあります。"},
       "Debian プロジェクトは自由なオペレーティングシステムを作り、配布するための団体です。"
       "世界中の開発者が参加する Debian は、そのディストリビューションの名前でもあります。"},
      {"Thai",
       "Noto Sans Thai",
       "1.1 เกี่ยวกับเดเบียน",
       {"เดเบียนเป็นระบบปฏิบัติการเสรีที่สร้างขึ้นโดยอาสาสมัคร", "จากทั่วโลก ผู้ใช้สามารถดาวน์โหลดและติดตั้งได้ฟรี ",
        "โดยไม่มีค่าใช้จ่ายใดๆ ทั้งสิ้น"},
       "เดเบียนเป็นระบบปฏิบัติการเสรีที่สร้างขึ้นโดยอาสาสมัครจากทั่วโลก "
       "ผู้ใช้สามารถดาวน์โหลดและติดตั้งได้ฟรี โดยไม่มีค่าใช้จ่ายใดๆ ทั้งสิ้น"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::CairoText> page{{c.title, 72, 100, 16, false, c.font}};
    double y = 140;
    for (const std::string& line : c.lines) {
      page.push_back({line, 72, y, 12, false, c.font});
      y += 18;
    }
    TempDir dir;
    const auto path = dir.path() / "wrapped.pdf";
    ASSERT_TRUE(test::write_cairo_pdf(path, {page}));
    auto doc = parse_pdf(path, "wrapped", true);
    ASSERT_TRUE(doc) << doc.error();
    SCOPED_TRACE(dump(*doc));
    ASSERT_EQ(doc->blocks.size(), 2u);
    EXPECT_EQ(doc->blocks[0].text, c.title);
    EXPECT_EQ(doc->blocks[1].text, c.paragraph);
  }
}

TEST(ParsePdf, ImageOnlyDocumentGetsTheDefaultTitleAndNoChunks) {
  TempDir dir;
  const std::string image =
      "q 100 0 0 100 50 50 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\xFE\xFE\x01 EI Q";
  const auto path = dir.write("scan_0001.pdf", test::simple_pdf({{image}, {image}}));
  auto doc = parse_pdf(path, "scan_0001", true);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->title, "scan_0001");
  EXPECT_TRUE(doc->blocks.empty());
  auto parsed = parse_document(path, SkipConfig{}, 350);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->title, "scan_0001");
  EXPECT_TRUE(parsed->chunks.empty());
  EXPECT_TRUE(parsed->toc.empty());
}

TEST(ParsePdf, RawDocumentsTitlesAndEncryption) {
  TempDir dir;
  const std::vector<test::PdfPageSpec> pages = {
      {test::show_text("/F1", 24, "1 0 0 1 150 700", "(QUARTERLY FIGURES)") +
       test::show_text("/F1", 11, "1 0 0 1 72 600",
                       "(The figures of the quarter are set out below in full detail.)") +
       test::show_text("/F1", 11, "1 0 0 1 72 586",
                       "(Each line of this page is long enough to count as body text.)")}};
  struct Case {
    const char* what;
    test::SimplePdfOptions options;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"a junk dictionary title",
       {"", "Microsoft Word - figures.docx", "", false},
       "QUARTERLY FIGURES"},
      {"a usable dictionary title",
       {"/Author (Bea Counter)", "Figures, Q3", "", false},
       "Figures, Q3"},
      {"encrypted with the empty password", {"", "Sealed Figures", "", true}, "Sealed Figures"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write("figures.pdf", test::simple_pdf(pages, c.options));
    auto doc = parse_pdf(path, "figures", true);
    ASSERT_TRUE(doc) << c.what << ": " << doc.error();
    EXPECT_EQ(doc->title, c.title) << c.what;
    EXPECT_TRUE(any_block_contains(*doc, "figures of the quarter")) << c.what << dump(*doc);
  }

  test::SimplePdfOptions locked;
  locked.encrypted = true;
  locked.user_password = "secret";
  const auto path = dir.write("locked.pdf", test::simple_pdf(pages, locked));
  auto doc = parse_pdf(path, "locked", true);
  ASSERT_FALSE(doc);
  EXPECT_TRUE(doc.error().starts_with("PDF error: ")) << doc.error();
  EXPECT_NE(doc.error().find("password"), std::string::npos) << doc.error();
}

TEST(ParsePdf, NotAPdfIsAPdfError) {
  TempDir dir;
  for (const std::string& bytes : {std::string("Just some text, no PDF here.\n"), std::string()}) {
    const auto path = dir.write("fake.pdf", bytes);
    auto doc = parse_pdf(path, "fake", true);
    ASSERT_FALSE(doc);
    EXPECT_TRUE(doc.error().starts_with("PDF error: ")) << doc.error();
    EXPECT_GT(doc.error().size(), std::string_view("PDF error: ").size());
  }
  auto missing = parse_pdf(dir.path() / "missing.pdf", "missing", true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("PDF error: ")) << missing.error();
}

}  // namespace
}  // namespace zelt
