#pragma once
// A small pull reader for XML and for the loosely written XHTML/HTML that books and saved pages
// hold. Library parsers stop at the first ill-formed item; a reader of documents must instead
// give whatever text it can, so this one reports a bad item and carries on.
//
// Safety: it never reads a DTD, never opens a file or URL named by the document, and knows no
// entity beyond the built-in ones (and, on request, HTML's fixed named set), so nothing in the
// input can make it expand text beyond the input's own size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelt::xml {

enum class EventKind : std::uint8_t {
  Start,  // <name ...>
  End,    // </name>, only when it closes the innermost open element
  Empty,  // <name .../> (and HTML void elements when asked)
  Text,   // character data between tags
  Error,  // an ill-formed item that was skipped; reading goes on
  Eof,    // end of input, or an item that cannot be finished (see Reader::fatal_error)
};

struct Event {
  EventKind kind = EventKind::Eof;
  std::string_view name;  // Start, End, Empty: the element name exactly as written
  // Text: the text with references resolved; Error: a short description. Both stay valid only
  // until the next call of Reader::next.
  std::string_view text;
  // Text: a reference the reader does not know (or an '&' that starts none) was kept as written.
  bool unresolved = false;
};

struct ReaderOptions {
  // Trim space, tab, CR and LF from both ends of text events and drop events left empty.
  bool trim_text = true;
  // Start tags of HTML's void elements (br, img, meta, ...) arrive as Empty events and never
  // stay open; their stray end tags are skipped. For pages written as HTML rather than XHTML.
  bool html_void_elements = false;
  // Resolve HTML's named references (&nbsp;, &mdash;, ...) as well as the five XML ones.
  bool html_entities = false;
  // Read the contents of "script" and "style" as raw text up to their end tag, so that a '<'
  // inside a script cannot start a tag that swallows the rest of the page.
  bool raw_text_script_style = true;
};

struct Attribute {
  std::string_view name;
  std::string_view raw_value;  // as written, quotes removed, references not resolved
};

class Reader {
 public:
  explicit Reader(std::string_view input, ReaderOptions options = {});

  Event next();

  // Attributes of the element of the last Start or Empty event (first one of a name wins).
  const std::vector<Attribute>& attributes() const { return attributes_; }
  std::optional<std::string_view> raw_attribute(std::string_view name) const;
  // The value with references resolved (unknown ones kept as written).
  std::optional<std::string> attribute(std::string_view name) const;

  // Why reading stopped early; empty after a clean end of input.
  const std::string& fatal_error() const { return fatal_error_; }
  // Number of open elements.
  std::size_t depth() const { return open_.size(); }

 private:
  Event fatal(std::string message);
  std::optional<Event> deliver_text(std::string_view raw, bool resolve);
  std::optional<Event> read_markup();
  std::optional<Event> read_text();
  std::optional<Event> read_raw_text();
  std::optional<Event> read_end_tag();
  std::optional<Event> read_start_tag();
  bool skip_past(std::string_view terminator);
  bool skip_declaration();
  bool starts_markup(std::size_t at) const;

  std::string_view in_;
  std::size_t pos_ = 0;
  ReaderOptions options_;
  std::vector<std::string_view> open_;
  std::vector<Attribute> attributes_;
  std::string text_;
  std::string fatal_error_;
  std::string_view raw_text_end_;  // set after the start tag of a raw-text element
  bool raw_close_ = false;         // the next end tag closes a raw-text element
  bool done_ = false;
};

// Resolves the five XML entities and decimal or hexadecimal character references (and HTML's
// named references when `html` is set), appending to `out`. Anything else after an '&' is kept
// as written. Answers false when something was kept that way.
bool resolve_references(std::string_view raw, bool html, std::string& out);

// The same, into a new string.
std::string resolve_references(std::string_view raw, bool html = false);

}  // namespace zelt::xml
