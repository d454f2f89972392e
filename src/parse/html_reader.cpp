#include "parse/html_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "parse/decode.hpp"
#include "parse/xml_reader.hpp"

namespace zelt {

namespace {

// U+00B7 between the cells of a table row, U+FFFC where a picture stood.
constexpr std::string_view kCellSeparator = " \xC2\xB7 ";
constexpr std::string_view kImageMark = "\xEF\xBF\xBC";

// Elements that end a block. Besides paragraphs and sections these are the parts of lists and
// definition lists and the page's framing elements, whose words would otherwise run into the
// text around them ("Table of Contents1. Introduction2. Users").
bool is_block_element(std::string_view n) {
  static constexpr std::array<std::string_view, 19> kBlocks{
      "p",    "li",     "div",        "article", "section", "ul",  "ol",
      "dl",   "dt",     "dd",         "header",  "footer",  "nav", "aside",
      "main", "figure", "figcaption", "address", "center"};
  return std::find(kBlocks.begin(), kBlocks.end(), n) != kBlocks.end();
}

// HTML element names are case-insensitive: pages written as HTML 4 (such as DocBook's) use
// <P>, <H1> and <TABLE>.
std::string lower_name(std::string_view n) {
  std::string out(n);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// 1 to 6 for "h1" to "h6", else 0.
std::uint8_t heading_level(std::string_view n) {
  if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
    return static_cast<std::uint8_t>(n[1] - '0');
  }
  return 0;
}

void decrement(unsigned& counter) {
  if (counter > 0) --counter;
}

class HtmlWalk {
 public:
  HtmlBlocks run(std::string_view text) {
    // Text events keep their white space (the buffers are collapsed when they are used), so
    // that the words around an inline element such as <b> stay apart; and pages written as
    // HTML rather than XHTML use <br>, <img> and &nbsp; freely.
    xml::ReaderOptions options;
    options.trim_text = false;
    options.html_void_elements = true;
    options.html_entities = true;
    xml::Reader reader(text, options);
    while (true) {
      xml::Event e = reader.next();
      switch (e.kind) {
        case xml::EventKind::Start:
          start(lower_name(e.name));
          break;
        case xml::EventKind::End:
          end(lower_name(e.name));
          break;
        case xml::EventKind::Empty:
          empty(lower_name(e.name));
          break;
        case xml::EventKind::Text:
          if (skip_ == 0) target().append(e.text);
          break;
        case xml::EventKind::Error:
          break;
        case xml::EventKind::Eof:
          finish();
          return std::move(out_);
      }
    }
  }

 private:
  bool free() const { return skip_ == 0 && table_ == 0; }

  std::string& target() {
    if (in_title_) return title_;
    if (in_heading_) return heading_;
    if (in_cell_) return cell_;
    return paragraph_;
  }

  void flush() {
    std::string text = collapse_whitespace(paragraph_);
    paragraph_.clear();
    if (text.empty()) return;
    BlockKind kind = code_ > 0    ? BlockKind::Code
                     : quote_ > 0 ? BlockKind::Quote
                                  : BlockKind::Paragraph;
    out_.blocks.push_back(Block{std::move(text), kind, 0});
  }

  // Paragraphs end a block; inside a table cell or a heading they still part the words on
  // either side.
  void block_boundary() {
    if (skip_ == 0) target().push_back(' ');
    if (free()) flush();
  }

  void close_cell() {
    if (!row_.empty()) row_.append(kCellSeparator);
    row_.append(collapse_whitespace(cell_));
    cell_.clear();
    in_cell_ = false;
  }

  void close_row() {
    std::string text = collapse_whitespace(row_);
    if (!text.empty()) out_.blocks.push_back(Block{std::move(text), BlockKind::Table, 0});
    row_.clear();
  }

  // A page cut off (or with a mistyped end tag) inside a heading or a table still gives its
  // words rather than losing everything after the fault.
  void finish() {
    if (in_heading_) close_heading();
    if (in_cell_) close_cell();
    close_row();
    flush();
  }

  void image_mark() { (in_cell_ ? cell_ : paragraph_).append(kImageMark); }

  void close_heading() {
    std::string text = collapse_whitespace(heading_);
    heading_.clear();
    if (text.empty()) return;
    out_.toc.push_back(BlockTocEntry{text, level_, static_cast<std::uint32_t>(out_.blocks.size())});
    out_.blocks.push_back(Block{std::move(text), BlockKind::Paragraph, 0});
  }

  void start(std::string_view n) {
    if (is_block_element(n)) {
      block_boundary();
    } else if (n == "pre") {
      if (free()) {
        flush();
        ++code_;
      }
    } else if (n == "blockquote") {
      if (free()) {
        flush();
        ++quote_;
      }
    } else if (std::uint8_t level = heading_level(n)) {
      if (free()) {
        if (in_heading_) close_heading();  // a heading left open still counts
        flush();
        level_ = level;
        heading_.clear();
        in_heading_ = true;
      }
    } else if (n == "table") {
      if (skip_ == 0) {
        flush();
        ++table_;
        row_.clear();
      }
    } else if (n == "tr") {
      if (skip_ == 0) row_.clear();
    } else if (n == "td" || n == "th") {
      if (skip_ == 0) {
        cell_.clear();
        in_cell_ = true;
      }
    } else if (n == "title") {
      title_.clear();
      in_title_ = true;
    } else if (n == "script" || n == "style") {
      ++skip_;
    } else if (n == "img" || n == "image") {
      if (skip_ == 0) image_mark();
    }
  }

  void end(std::string_view n) {
    if (is_block_element(n)) {
      block_boundary();
    } else if (n == "pre") {
      if (free()) {
        flush();
        decrement(code_);
      }
    } else if (n == "blockquote") {
      if (free()) {
        flush();
        decrement(quote_);
      }
    } else if (heading_level(n) != 0) {
      if (in_heading_) {
        close_heading();
        in_heading_ = false;
      }
    } else if (n == "table") {
      decrement(table_);
      flush();
    } else if (n == "tr") {
      close_row();
    } else if (n == "td" || n == "th") {
      close_cell();
    } else if (n == "title") {
      out_.title = collapse_whitespace(title_);
      in_title_ = false;
    } else if (n == "script" || n == "style") {
      decrement(skip_);
    }
  }

  void empty(std::string_view n) {
    if (n == "hr" || is_block_element(n)) {
      block_boundary();
    } else if (n == "br") {
      // A line break parts words wherever it stands, in a cell or a heading too.
      if (skip_ == 0) target().push_back(' ');
    } else if (n == "img" || n == "image") {
      if (skip_ == 0) image_mark();
    }
  }

  HtmlBlocks out_;
  std::string paragraph_, heading_, title_, cell_, row_;
  unsigned skip_ = 0, table_ = 0, code_ = 0, quote_ = 0;
  bool in_title_ = false, in_heading_ = false, in_cell_ = false;
  std::uint8_t level_ = 1;
};

}  // namespace

HtmlBlocks parse_html_blocks(std::string_view text) {
  return HtmlWalk{}.run(text);
}

}  // namespace zelt
