/*
 * Tests the document pipeline. `file_extension` and `default_title` derive names from a path.
 * `parse_document` picks a reader by extension before touching the file and reports failures as
 * error strings. `chunk_doc_blocks` turns a reader's DocBlocks into numbered chunks with skip
 * flags, a clamped chunk length and a table of contents remapped from block indices to chunk
 * indices. Tests either build DocBlocks by hand through `block` or write real files into a
 * TempDir, then compare whole results.
 */
#include "parse/pipeline.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

// Builds a Block with its fields in declaration order (text, kind, level); level defaults to 0,
// which the pipeline treats as 1 for headings.
Block block(BlockKind kind, std::string text, std::uint8_t level = 0) {
  return Block{std::move(text), kind, level};
}

TEST(Pipeline, ExtensionAndDefaultTitleFromTheFileName) {
  struct Case {
    const char* path;
    const char* ext;
    const char* title;
  };
  // The extension is lower-cased, Cyrillic included, and only the last dot counts. A leading or
  // trailing dot gives no extension, an invalid byte becomes the replacement character, and a path
  // with no file name falls back to the title "doc".
  const Case cases[] = {
      {"/d/Report.TXT", "txt", "Report"}, {"/d/archive.tar.gz", "gz", "archive.tar"},
      {"/d/noext", "", "noext"},          {"/d/.txt", "", ".txt"},
      {"/d/name.", "", "name"},           {"/d/Книга.ТХТ", "тхт", "Книга"},
      {"/d/a.\xFF", "\xEF\xBF\xBD", "a"}, {"/d/", "", "doc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(default_title(c.path), c.title) << c.path;
  }
}

TEST(Pipeline, UnknownOrMissingExtensionFailsBeforeReading) {
  // The error names the lower-cased extension; when there is none it is just "unsupported_format:
  // .".
  const std::pair<const char*, const char*> cases[] = {
      {"notes.xyz", "unsupported_format: .xyz"},
      {"noext", "unsupported_format: ."},
      {".txt", "unsupported_format: ."},
      {"name.", "unsupported_format: ."},
      {"archive.tar.GZ", "unsupported_format: .gz"},
  };
  // The files do not exist: nothing is read before the extension is checked.
  for (const auto& [name, error] : cases) {
    // The third argument is the chunk length in characters; 350 is used wherever length does not
    // matter.
    auto parsed = parse_document(fs::path("/nonexistent") / name, SkipConfig{}, 350);
    ASSERT_FALSE(parsed) << name;
    EXPECT_EQ(parsed.error(), error) << name;
  }
}

TEST(Pipeline, UnreadableTextFileFailsWithTheSystemsMessage) {
  test::TempDir dir;
  // A directory named with a supported extension must fail with the operating system's message
  // rather than parse as empty.
  std::filesystem::create_directory(dir.path() / "folder.html");
  const std::pair<fs::path, const char*> cases[] = {
      {dir.path() / "missing.txt", "No such file or directory"},
      {dir.path() / "folder.html", "Is a directory"},  // not read as an empty document
  };
  for (const auto& [path, error] : cases) {
    auto parsed = parse_document(path, SkipConfig{}, 350);
    ASSERT_FALSE(parsed) << path;
    EXPECT_EQ(parsed.error(), error) << path;
  }
}

TEST(Pipeline, PlainTextByUpperCaseExtensionAndEmptyFile) {
  test::TempDir dir;
  // The title is "Report", not the text: its only paragraph ends with a full stop, so the
  // plain-text reader takes no title from it and the file stem is used.
  auto text = parse_document(dir.write("Report.TXT", "Just some words here.\n"), SkipConfig{}, 350);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->title, "Report");
  ASSERT_EQ(text->chunks.size(), 1u);

  // An empty file is a document with no chunks, not an error.
  auto empty = parse_document(dir.write("empty.md", ""), SkipConfig{}, 350);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->chunks.empty());
  EXPECT_EQ(empty->title, "empty");
}

TEST(Pipeline, HtmlHasNoAuthorAndABlankTitleFallsBack) {
  test::TempDir dir;
  // A title of only spaces counts as no title, so the file stem is used.
  auto html = parse_document(
      dir.write("page.html", "<html><head><title>  </title></head><body><p>Hi.</p></body></html>"),
      SkipConfig{}, 350);
  ASSERT_TRUE(html) << html.error();
  EXPECT_EQ(html->title, "page");
  EXPECT_EQ(html->author, "");
}

TEST(Pipeline, BlockKindsAndSwitches) {
  DocBlocks doc{"  \t ",
                "Автор",
                {block(BlockKind::Heading, " Заголовок ", 0), block(BlockKind::Heading, "H7", 7),
                 block(BlockKind::Quote, " Цитата. "), block(BlockKind::Code, "int x;\n  y();\n"),
                 block(BlockKind::Table, "a\tb\n1\t2"), block(BlockKind::Paragraph, "Текст."),
                 block(BlockKind::Heading, "   ", 2)},
                {},
                {}};
  // Chunk fields are index, text, skip, level and a last member left empty. Heading levels are
  // clamped to 1..6, so 0 becomes 1 and 7 becomes 6. Texts are trimmed, but code keeps its inner
  // indentation. Code and tables are skipped by default, and the blank heading yields no chunk, so
  // seven blocks give six chunks.
  ParsedDoc parsed = chunk_doc_blocks(doc, "l123", SkipConfig{}, 350);
  EXPECT_EQ(parsed.title, "l123");  // a blank reader title gives the fallback
  EXPECT_EQ(parsed.author, "Автор");
  const std::vector<Chunk> defaults{
      {0, "Заголовок", false, 1, {}}, {1, "H7", false, 6, {}},
      {2, "Цитата.", false, 0, {}},   {3, "int x;\n  y();", true, 0, {}},
      {4, "a\tb\n1\t2", true, 0, {}}, {5, "Текст.", false, 0, {}},
  };
  EXPECT_EQ(parsed.chunks, defaults);

  // Each default switch is inverted to show every block kind obeys its own flag.
  SkipConfig flipped;
  flipped.quotes = true;
  flipped.code = false;
  flipped.tables = false;
  parsed = chunk_doc_blocks(doc, "l123", flipped, 350);
  ASSERT_EQ(parsed.chunks.size(), 6u);
  EXPECT_TRUE(parsed.chunks[2].skip);
  EXPECT_FALSE(parsed.chunks[3].skip);
  EXPECT_FALSE(parsed.chunks[4].skip);
  EXPECT_FALSE(parsed.chunks[0].skip);  // headings are never skipped
}

TEST(Pipeline, ChunkLengthIsClampedTo80Through2000) {
  std::string text;
  // Each sentence is 29 characters, so 150 give 4350, more than even the 2000 maximum holds in one
  // chunk.
  for (int n = 0; n < 150; ++n) text += "Мы шли домой по тихой улице. ";
  DocBlocks doc{"", "", {block(BlockKind::Paragraph, text)}, {}, {}};
  auto chunks_for = [&](std::uint64_t len) {
    return chunk_doc_blocks(doc, "t", SkipConfig{}, len).chunks;
  };
  const auto at80 = chunk_doc_blocks(doc, "t", SkipConfig{}, 80).chunks;
  EXPECT_GT(at80.size(), 1u);
  // Requests of 0 and 50 clamp up to 80. 324 lies inside the range and must differ. 5000 and
  // UINT64_MAX clamp down to 2000.
  EXPECT_EQ(chunks_for(0), at80);
  EXPECT_EQ(chunks_for(50), at80);
  EXPECT_NE(chunks_for(81 * 4), at80);
  const auto at2000 = chunks_for(2000);
  EXPECT_GT(at2000.size(), 1u);
  EXPECT_EQ(chunks_for(5000), at2000);
  EXPECT_EQ(chunks_for(UINT64_MAX), at2000);
  // Chunk indices run from 0 without gaps.
  for (std::size_t i = 0; i < at80.size(); ++i) EXPECT_EQ(at80[i].i, i);
}

// However a document is written, no chunk, and so no speech request, is longer than twice the
// chunk length; the text is all still there.
TEST(Pipeline, NoChunkExceedsTwiceTheChunkLength) {
  // These cases have no sentence ends, no spaces, or only line breaks, so splitting must fall back
  // to cruder cut points. With a length of 80 the bound is 160 scalars.
  std::string words, code, dense;
  for (int n = 0; n < 400; ++n) words += "слово ";
  for (int n = 0; n < 300; ++n) code += "x = x + 1;\n";
  dense.assign(5000, 'z');
  struct Case {
    std::string name;
    Block block;
  };
  const Case cases[] = {
      {"a paragraph without full stops", block(BlockKind::Paragraph, words)},
      {"one long word", block(BlockKind::Paragraph, dense)},
      {"a long code block", block(BlockKind::Code, code)},
      {"a long quotation on one line", block(BlockKind::Quote, words)},
      {"a long table", block(BlockKind::Table, dense)},
      {"a long heading", block(BlockKind::Heading, words, 2)},
  };
  for (const auto& c : cases) {
    DocBlocks doc{"", "", {c.block}, {}, {}};
    const auto chunks = chunk_doc_blocks(doc, "t", SkipConfig{}, 80).chunks;
    std::size_t letters = 0;
    for (const auto& chunk : chunks) {
      EXPECT_LE(count_scalars(chunk.text), 160u) << c.name;
      // Spaces and newlines are left out of the count because cuts may drop or add them; every
      // other character must survive exactly once.
      for (char ch : chunk.text) letters += ch != ' ' && ch != '\n';
    }
    std::size_t want = 0;
    for (char ch : c.block.text) want += ch != ' ' && ch != '\n';
    EXPECT_EQ(letters, want) << c.name;
    EXPECT_GT(chunks.size(), 1u) << c.name;
  }
}

TEST(Pipeline, ByteOrderMarkAndControlCharactersAreNotText) {
  test::TempDir dir;
  // A byte order mark alone decodes to empty text, giving no chunks and the file stem as title.
  auto bom_only = parse_document(dir.write("bom.txt", "\xEF\xBB\xBF"), SkipConfig{}, 350);
  ASSERT_TRUE(bom_only) << bom_only.error();
  EXPECT_TRUE(bom_only->chunks.empty());
  EXPECT_EQ(bom_only->title, "bom");

  // Whatever reader brought them (an EPUB's XML text, say), NULs never reach a chunk.
  DocBlocks doc{std::string("T\0itle", 6),
                "",
                {block(BlockKind::Paragraph, std::string("a \0\0 b.", 8)),
                 block(BlockKind::Code, std::string("x\0;\ny;", 7))},
                {},
                {}};
  // The NULs are removed and the white space around them collapsed, so "a \0\0 b." becomes "a b.";
  // the title loses its NUL too.
  const ParsedDoc parsed = chunk_doc_blocks(doc, "t", SkipConfig{}, 350);
  ASSERT_EQ(parsed.chunks.size(), 2u);
  EXPECT_EQ(parsed.chunks[0].text, "a b.");
  EXPECT_EQ(parsed.chunks[1].text, "x;\ny;");
  EXPECT_EQ(parsed.title, "Title");
}

// The Word converters print something for any file at all, different on every run; only a
// Word file reaches them.
TEST(Pipeline, DocFilesAreCheckedBeforeConversion) {
  test::TempDir dir;
  // Empty text, plain words and a zip signature are all refused as not Word files before any
  // converter runs. RTF content under a .doc name is read as RTF.
  for (const char* bytes : {"", "hello", "PK\x03\x04 not a Word file"}) {
    auto parsed = parse_document(dir.write("x.doc", bytes), SkipConfig{}, 350);
    ASSERT_FALSE(parsed) << bytes;
    EXPECT_EQ(parsed.error(), "doc_legacy_unsupported") << bytes;
  }
  auto rtf = parse_document(dir.write("letter.doc", "{\\rtf1\\ansi Dear reader.\\par}"),
                            SkipConfig{}, 350);
  ASSERT_TRUE(rtf) << rtf.error();
  ASSERT_EQ(rtf->chunks.size(), 1u);
  EXPECT_EQ(rtf->chunks[0].text, "Dear reader.");

  auto word =
      parse_document(fs::path(ZELT_TEST_DATA_DIR) / "parse/legacy/sample.doc", SkipConfig{}, 350);
  ASSERT_TRUE(word) << word.error();
  EXPECT_FALSE(word->chunks.empty());
}

TEST(Pipeline, TableOfContentsPointsAtFirstChunksWithoutDuplicates) {
  DocBlocks doc{"Книга",
                "",
                {block(BlockKind::Heading, "Введение", 1),            // chunk 0
                 block(BlockKind::Paragraph, "Первый абзац."),        // chunk 1
                 block(BlockKind::Paragraph, "https://example.com"),  // no chunk: cut address
                 block(BlockKind::Paragraph, "Второй абзац."),        // chunk 2
                 block(BlockKind::Heading, "   ", 2)},                // no chunk, none after
                {
                    {"Введение", 0, 0},  // level 0 becomes 1
                    {"ВВЕДЕНИЕ", 2, 0},  // same title lower-cased, same chunk: dropped
                    {"Введение", 1, 3},  // same title at another chunk: kept
                    {"Адрес", 9, 2},     // block made no chunk: the next chunk
                    {"Конец", 2, 4},     // no chunk follows: one past the last
                    {"Далеко", 3, 99},   // block beyond the blocks: chunk 0
                },
                {}};
  // Entries are given as title, level and block, and expected as level, title and chunk. Level 9
  // clamps to 6. Block 2 makes no chunk, so it maps to the next one, chunk 2. Block 4 has no chunk
  // after it, so it maps to 3, the chunk count. Block 99 lies beyond the blocks and maps to 0.
  ParsedDoc parsed = chunk_doc_blocks(doc, "x", SkipConfig{}, 350);
  EXPECT_EQ(parsed.title, "Книга");
  ASSERT_EQ(parsed.chunks.size(), 3u);
  const std::vector<TocEntry> expected{
      {1, "Введение", 0}, {1, "Введение", 2}, {6, "Адрес", 2}, {2, "Конец", 3}, {3, "Далеко", 0},
  };
  EXPECT_EQ(parsed.toc, expected);
}

TEST(Pipeline, NoBlocksIsNotAnError) {
  // With no chunks every entry, even one naming block 5, points at chunk 0.
  ParsedDoc parsed = chunk_doc_blocks(DocBlocks{"", "", {}, {{"A", 1, 0}, {"B", 1, 5}}, {}}, "x",
                                      SkipConfig{}, 350);
  EXPECT_TRUE(parsed.chunks.empty());
  EXPECT_EQ(parsed.toc, (std::vector<TocEntry>{{1, "A", 0}, {1, "B", 0}}));
}

}  // namespace
}  // namespace zelt
