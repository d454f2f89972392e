/*
 * Reads the "content.xml" entry of an ODT archive and turns its text into blocks in one forward
 * pass over pull-reader events. ContentWalk keeps a single text buffer. The starts and ends of
 * paragraphs, headings, table rows and tables decide when that buffer becomes a block. A heading
 * becomes a Paragraph block plus a contents entry holding that block's index, and each table row
 * becomes one Table block. Tracked changes and annotations are counted as nested hidden subtrees,
 * and every event inside them is dropped.
 */
#include "parse/odt_reader.hpp"

#include <cstdint>
#include <string_view>

#include "parse/decode.hpp"
#include "parse/package_xml.hpp"
#include "parse/xml_reader.hpp"
#include "parse/zip_archive.hpp"

namespace zelt {

namespace {

constexpr std::string_view kImageMark = "\xEF\xBF\xBC";    // U+FFFC where a picture stood
constexpr std::string_view kCellSeparator = " \xC2\xB7 ";  // U+00B7, as web-page tables read

// Parts of content.xml that are not the document's text: the record of deleted passages and
// reviewers' comments.
bool is_hidden_subtree(std::string_view name) {
  return name == "text:tracked-changes" || name == "office:annotation";
}

// "text:outline-level": 1 to 6, larger values give 6, anything unreadable gives 1.
std::uint8_t outline_level(std::string_view value) {
  value = trim_xml_space(value);
  if (!value.empty() && value[0] == '+') value.remove_prefix(1);
  if (value.empty()) return 1;
  unsigned number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 1;
    number = number * 10 + static_cast<unsigned>(c - '0');
    // The early return keeps the number from overflowing on a long run of digits, so "300" gives
    // 1, not 6.
    if (number > 255) return 1;
  }
  if (number == 0) return 1;
  return static_cast<std::uint8_t>(number > 6 ? 6 : number);
}

class ContentWalk {
 public:
  DocBlocks run(std::string_view content, const std::string& default_title) {
    out_.title = default_title;
    xml::Reader reader(content, package_xml_options());
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
      switch (e.kind) {
        case xml::EventKind::Start:
          // Inside a hidden subtree only further hidden starts are counted, so a nested
          // annotation's end does not reveal the rest of the outer one.
          if (hidden_ > 0 || is_hidden_subtree(e.name)) {
            if (is_hidden_subtree(e.name)) ++hidden_;
          } else {
            start(e.name, reader);
          }
          break;
        case xml::EventKind::Empty:
          if (hidden_ == 0) inline_element(e.name);
          break;
        case xml::EventKind::End:
          if (is_hidden_subtree(e.name)) {
            if (hidden_ > 0) --hidden_;
          } else if (hidden_ == 0) {
            end(e.name);
          }
          break;
        case xml::EventKind::Text:
          if (hidden_ == 0 && !e.unresolved) text_.append(e.text);
          break;
        default:
          break;
      }
    }
    // Text still open when the markup ends, such as a paragraph never closed, becomes the last
    // block.
    flush();
    return std::move(out_);
  }

 private:
  // Inside a table or a heading a paragraph does not end a block, so a row or heading gathers all
  // its paragraphs into one line.
  bool paragraph_breaks() const { return table_depth_ == 0 && !in_heading_; }

  void flush() { push_paragraph_block(out_.blocks, text_); }

  void start(std::string_view name, const xml::Reader& reader) {
    if (name == "text:p") {
      if (paragraph_breaks()) flush();
    } else if (name == "text:h") {
      flush();
      // A missing attribute reads as "", which gives level 1.
      level_ = outline_level(reader.attribute("text:outline-level").value_or(""));
      in_heading_ = true;
    } else if (name == "table:table") {
      flush();
      ++table_depth_;
    } else if (name == "table:table-row") {
      // Text between rows but outside cells is dropped, so each row starts from an empty buffer.
      text_.clear();
    } else if (name == "table:table-cell" || name == "table:covered-table-cell") {
      // Cells of a row stay apart when the row becomes one line of text.
      if (table_depth_ > 0 && !collapse_whitespace(text_).empty()) text_.append(kCellSeparator);
    } else {
      // Any other start, such as a frame or a line break with its own end tag, is handled as the
      // empty element would be.
      inline_element(name);
    }
  }

  void inline_element(std::string_view name) {
    if (name == "text:s" || name == "text:tab" || name == "text:line-break") {
      text_.push_back(' ');
    } else if (name == "draw:frame" || name == "draw:image") {
      text_.append(kImageMark);
    }
  }

  void end(std::string_view name) {
    if (name == "text:p") {
      if (paragraph_breaks()) {
        flush();
      } else {
        // Two paragraphs of one cell (or of a note inside a heading) keep a space between them.
        text_.push_back(' ');
      }
    } else if (name == "text:h") {
      std::string t = collapse_whitespace(text_);
      text_.clear();
      in_heading_ = false;
      if (t.empty()) return;
      // The entry takes the block count before the push, which is the heading block's own index.
      // An empty heading yields neither entry nor block.
      out_.toc.push_back(BlockTocEntry{t, level_, static_cast<std::uint32_t>(out_.blocks.size())});
      out_.blocks.push_back(Block{std::move(t), BlockKind::Paragraph, 0});
    } else if (name == "table:table") {
      // A stray table end cannot wrap the depth below zero.
      if (table_depth_ > 0) --table_depth_;
    } else if (name == "table:table-row") {
      std::string t = collapse_whitespace(text_);
      text_.clear();
      if (!t.empty()) out_.blocks.push_back(Block{std::move(t), BlockKind::Table, 0});
    }
  }

  DocBlocks out_;
  std::string text_;
  std::uint32_t table_depth_ = 0;
  std::uint32_t hidden_ = 0;
  bool in_heading_ = false;
  std::uint8_t level_ = 1;
};

}  // namespace

// The returned title is always default_title, since the walk never replaces it. A missing archive
// or entry returns that error.
Result<DocBlocks> parse_odt(const std::filesystem::path& path, const std::string& default_title) {
  ZELT_TRY(ZipArchive archive, ZipArchive::open(path));
  ZELT_TRY(std::string content, read_archive_entry(archive, "content.xml"));
  return ContentWalk{}.run(content, default_title);
}

}  // namespace zelt
