#include "parse/fb2_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "parse/decode.hpp"
#include "parse/xml_reader.hpp"

namespace zelt {

namespace {

constexpr std::string_view kImageMark = "\xEF\xBF\xBC";  // U+FFFC where a picture stood

bool is_name_part(std::string_view n) {
  return n == "first-name" || n == "last-name" || n == "nickname";
}

// Elements that hold a line of text of their own without a "p" inside.
bool is_text_line(std::string_view n) {
  return n == "v" || n == "subtitle" || n == "text-author";
}

class Fb2Walk {
 public:
  DocBlocks run(std::string_view text, std::string_view default_title) {
    // As for web pages: text keeps its white space so words around <emphasis> stay apart, and
    // books made from HTML sometimes carry &nbsp; and friends.
    xml::ReaderOptions options;
    options.trim_text = false;
    options.html_entities = true;
    xml::Reader reader(text, options);
    while (true) {
      xml::Event e = reader.next();
      switch (e.kind) {
        case xml::EventKind::Start:
          start(e.name, reader);
          break;
        case xml::EventKind::End:
          end(e.name);
          break;
        case xml::EventKind::Empty:
          if (e.name == "empty-line" || e.name == "image" || e.name == "img") start(e.name, reader);
          break;
        case xml::EventKind::Text:
          add_text(e.text);
          break;
        case xml::EventKind::Error:
          break;
        case xml::EventKind::Eof:
          // A book cut off inside a paragraph still gives the words read so far.
          if (free()) push_paragraph_block(out_.blocks, paragraph_);
          if (out_.title.empty()) out_.title = default_title;
          return std::move(out_);
      }
    }
  }

 private:
  enum class Capture { None, BookTitle, Name };

  bool free() const { return !in_notes_ && !in_binary_ && !in_title_ && !in_description_; }

  void start(std::string_view n, const xml::Reader& reader) {
    if (n == "body") {
      in_notes_ = reader.raw_attribute("name") == "notes";
      depth_ = 0;
    } else if (n == "section") {
      if (!in_notes_) ++depth_;
    } else if (n == "title") {
      if (!in_notes_ && !in_binary_ && !in_description_) {
        // Text before the title (a picture at the top of a body) keeps its place before it.
        if (!in_title_) push_paragraph_block(out_.blocks, paragraph_);
        title_parts_.clear();
        in_title_ = true;
      }
    } else if (n == "p" || n == "empty-line") {
      // Whatever stands before a paragraph (verse lines, a subtitle, a picture) is a
      // paragraph of its own rather than being dropped.
      if (free()) push_paragraph_block(out_.blocks, paragraph_);
    } else if (n == "image" || n == "img") {
      if (free()) paragraph_.append(kImageMark);
    } else if (n == "binary") {
      in_binary_ = true;
    } else if (n == "description") {
      in_description_ = true;
    } else if (n == "book-title") {
      if (in_description_) {
        capture_.clear();
        capture_mode_ = Capture::BookTitle;
      }
    } else if (is_name_part(n)) {
      if (in_description_) {
        capture_.clear();
        capture_mode_ = Capture::Name;
      }
    }
  }

  void end(std::string_view n) {
    if (n == "p" || is_text_line(n)) {
      if (free()) push_paragraph_block(out_.blocks, paragraph_);
    } else if (n == "title") {
      if (in_title_) {
        section_title();
        in_title_ = false;
      }
    } else if (n == "section") {
      if (!in_notes_ && depth_ > 0) --depth_;
    } else if (n == "body") {
      in_notes_ = false;
      depth_ = 0;
    } else if (n == "binary") {
      in_binary_ = false;
    } else if (n == "book-title") {
      if (in_description_ && capture_mode_ == Capture::BookTitle) {
        out_.title = collapse_whitespace(capture_);
        capture_mode_ = Capture::None;
      }
    } else if (is_name_part(n)) {
      if (in_description_ && capture_mode_ == Capture::Name) {
        std::string name = collapse_whitespace(capture_);
        if (!name.empty()) {
          if (!out_.author.empty()) out_.author.push_back(' ');
          out_.author += name;
        }
        capture_mode_ = Capture::None;
      }
    } else if (n == "description") {
      in_description_ = false;
      capture_mode_ = Capture::None;
    }
  }

  void add_text(std::string_view text) {
    if (in_binary_) return;  // base64 picture data
    if (in_description_ && capture_mode_ != Capture::None) {
      capture_.append(text);
    } else if (in_title_) {
      title_parts_.emplace_back(text);
    } else if (!in_description_ && !in_notes_) {
      paragraph_.append(text);
    }
  }

  void section_title() {
    std::string joined;
    for (const std::string& part : title_parts_) {
      if (!joined.empty()) joined.push_back(' ');
      joined += part;
    }
    std::string text = collapse_whitespace(joined);
    if (text.empty()) return;
    auto level = static_cast<std::uint8_t>(std::clamp(depth_, 1u, 6u));
    out_.toc.push_back(BlockTocEntry{text, level, static_cast<std::uint32_t>(out_.blocks.size())});
    out_.blocks.push_back(Block{std::move(text), BlockKind::Paragraph, 0});
  }

  DocBlocks out_;
  std::string paragraph_, capture_;
  std::vector<std::string> title_parts_;
  Capture capture_mode_ = Capture::None;
  unsigned depth_ = 0;
  bool in_notes_ = false, in_binary_ = false, in_title_ = false, in_description_ = false;
};

}  // namespace

DocBlocks parse_fb2(std::string_view text, std::string_view default_title) {
  return Fb2Walk{}.run(text, default_title);
}

}  // namespace zelt
