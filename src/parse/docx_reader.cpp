#include "parse/docx_reader.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "parse/decode.hpp"
#include "parse/package_xml.hpp"
#include "parse/xml_reader.hpp"
#include "parse/zip_archive.hpp"
#include "util/unicode.hpp"

namespace zelt {

namespace {

constexpr std::string_view kImageMark = "\xEF\xBF\xBC";  // U+FFFC where a picture stood

using StyleNames = std::map<std::string, std::string, std::less<>>;

// An optional part of the package: absent (or in a form libzip cannot open) is no failure, but
// a part that is there and cannot be read whole is.
Result<std::optional<std::string>> read_optional_part(ZipArchive& archive, std::string_view name) {
  auto bytes = read_archive_bytes(archive, name);
  if (bytes) return std::optional<std::string>(utf8_text(std::move(*bytes)));
  if (bytes.error().kind == EntryFailure::Missing) return std::optional<std::string>();
  return fail(std::move(bytes.error().message));
}

StyleNames read_style_names(std::string_view text) {
  StyleNames names;
  std::string style_id;
  bool in_style = false;
  xml::Reader reader(text, package_xml_options());
  for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
    if (e.kind == xml::EventKind::Start && e.name == "w:style") {
      style_id = reader.attribute("w:styleId").value_or("");
      in_style = true;
    } else if ((e.kind == xml::EventKind::Start || e.kind == xml::EventKind::Empty) &&
               e.name == "w:name" && in_style) {
      auto value = reader.attribute("w:val");
      if (value && !style_id.empty()) names.insert_or_assign(style_id, std::move(*value));
    } else if (e.kind == xml::EventKind::End && e.name == "w:style") {
      style_id.clear();
      in_style = false;
    }
  }
  return names;
}

// The level 1..6 that a style id or name gives ("Heading2", "heading 1", "Заголовок 1"), or 0.
std::uint8_t level_after_prefix(std::string_view s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return 0;
  std::string_view rest = trim(s.substr(prefix.size()));
  if (!rest.empty() && rest[0] >= '1' && rest[0] <= '6') {
    return static_cast<std::uint8_t>(rest[0] - '0');
  }
  return 0;
}

std::uint8_t heading_level(std::string_view candidate) {
  std::string s = to_lower(trim(candidate));
  if (std::uint8_t level = level_after_prefix(s, "heading")) return level;
  return level_after_prefix(s, "заголовок");
}

class BodyWalk {
 public:
  explicit BodyWalk(const StyleNames& styles) : styles_(styles) {}

  void run(std::string_view text, DocBlocks& out) {
    xml::Reader reader(text, package_xml_options());
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
      // Word writes each text box twice: as a drawing, and inside "mc:Fallback" as a picture
      // for older readers. Only the first is read.
      if (e.name == "mc:Fallback" && e.kind != xml::EventKind::Empty) {
        if (e.kind == xml::EventKind::Start) ++fallback_depth_;
        if (e.kind == xml::EventKind::End && fallback_depth_ > 0) --fallback_depth_;
        continue;
      }
      if (fallback_depth_ > 0) continue;
      switch (e.kind) {
        case xml::EventKind::Start:
          run_text_ = run_text_for(e.name);
          if (e.name == "w:p") {
            // A paragraph inside a paragraph (a text box anchored in it) becomes a block of its
            // own; the anchoring paragraph goes on afterwards with what it had.
            if (in_paragraph_) outer_.push_back({std::move(text_), std::move(style_id_)});
            text_.clear();
            style_id_.clear();
            in_paragraph_ = true;
          } else if (e.name == "w:tbl") {
            ++table_depth_;
          } else {
            element(e.name, reader);
          }
          break;
        case xml::EventKind::Empty:
          run_text_ = RunText::None;
          element(e.name, reader);
          break;
        case xml::EventKind::End:
          run_text_ = RunText::None;
          if (e.name == "w:tbl") {
            if (table_depth_ > 0) --table_depth_;
          } else if (e.name == "w:p" && in_paragraph_) {
            close_paragraph(out);
            if (!outer_.empty()) {
              text_ = std::move(outer_.back().text);
              style_id_ = std::move(outer_.back().style_id);
              outer_.pop_back();
              in_paragraph_ = true;
            }
          }
          break;
        case xml::EventKind::Text:
          if (in_paragraph_ && !e.unresolved) add_text(e.text);
          break;
        default:
          break;
      }
    }
  }

 private:
  // Which run element the current text stands in. Word splits a line into runs at every change
  // of formatting and keeps the spaces at a run's edges inside "w:t"; those spaces separate
  // words. The text of deleted revisions and of field codes ("PAGEREF _Toc12 \h") is not part
  // of what the document says.
  enum class RunText : std::uint8_t { None, Visible, Hidden };

  static RunText run_text_for(std::string_view name) {
    if (name == "w:t") return RunText::Visible;
    if (name == "w:delText" || name == "w:instrText" || name == "w:delInstrText") {
      return RunText::Hidden;
    }
    return RunText::None;
  }

  void element(std::string_view name, const xml::Reader& reader) {
    if (!in_paragraph_) return;
    if (name == "w:pStyle") {
      if (auto value = reader.attribute("w:val")) style_id_ = std::move(*value);
    } else if (name == "w:br" || name == "w:tab" || name == "w:cr") {
      text_.push_back(' ');
    } else if (name == "w:drawing" || name == "w:pict" || name == "w:object") {
      text_.append(kImageMark);
    }
  }

  void add_text(std::string_view text) {
    switch (run_text_) {
      case RunText::Visible:
        text_.append(text);
        break;
      case RunText::Hidden:
        break;
      case RunText::None:
        // Text outside "w:t" (other vocabularies): the layout white space around it means
        // nothing.
        text_.append(trim_xml_space(text));
        break;
    }
  }

  void close_paragraph(DocBlocks& out) {
    std::string t = collapse_whitespace(text_);
    text_.clear();
    in_paragraph_ = false;
    if (t.empty()) return;
    if (table_depth_ > 0) {
      out.blocks.push_back(Block{std::move(t), BlockKind::Table, 0});
      return;
    }
    if (std::uint8_t level = paragraph_level()) {
      out.toc.push_back(BlockTocEntry{t, level, static_cast<std::uint32_t>(out.blocks.size())});
    }
    out.blocks.push_back(Block{std::move(t), BlockKind::Paragraph, 0});
  }

  std::uint8_t paragraph_level() const {
    if (std::uint8_t level = heading_level(style_id_)) return level;
    auto it = styles_.find(style_id_);
    return it == styles_.end() ? 0 : heading_level(it->second);
  }

  struct OpenParagraph {
    std::string text, style_id;
  };

  const StyleNames& styles_;
  std::vector<OpenParagraph> outer_;
  std::uint32_t fallback_depth_ = 0;
  std::string text_;
  std::string style_id_;
  bool in_paragraph_ = false;
  std::uint32_t table_depth_ = 0;
  RunText run_text_ = RunText::None;
};

}  // namespace

Result<DocBlocks> parse_docx(const std::filesystem::path& path, const std::string& default_title) {
  ZELT_TRY(ZipArchive archive, ZipArchive::open(path));

  StyleNames styles;
  ZELT_TRY(auto styles_xml, read_optional_part(archive, "word/styles.xml"));
  if (styles_xml) styles = read_style_names(*styles_xml);

  DocBlocks out;
  ZELT_TRY(auto core_xml, read_optional_part(archive, "docProps/core.xml"));
  if (core_xml) {
    PackageMetadata meta = read_dc_metadata(*core_xml);
    out.title = std::move(meta.title);
    out.author = std::move(meta.author);
  }
  if (out.title.empty()) out.title = default_title;

  ZELT_TRY(std::string body, read_archive_entry(archive, "word/document.xml"));
  BodyWalk(styles).run(body, out);
  return out;
}

}  // namespace zelt
