/*
 * A pull reader over one string view, with pos_ as its cursor: next() picks, at each position, raw
 * text after a script or style start tag, markup when '<' is followed by '!', '?', '/' or a name
 * start, and plain text otherwise, and loops until a helper yields an event, since skipped items
 * and empty text yield none. Start tags push their names, as views into the input, onto open_, and
 * end tags pop them. Text events view the reused text_ buffer. A construct that cannot be closed
 * ends reading through fatal, and from then on every call returns Eof with that message.
 */
#include "parse/xml_reader.hpp"

#include <algorithm>
#include <array>

#include "parse/html_entities.hpp"
#include "util/utf.hpp"

namespace zelt::xml {

namespace {

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim_xml_space(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Names may start with a letter, '_', ':' or any non-ASCII character (taken on trust).
bool is_name_start(char c) {
  return is_ascii_alpha(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case folding is ASCII only; bytes at or above 0x80 must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// Matched through iequals, so "BR" and "Img" count as void too.
constexpr std::array<std::string_view, 14> kVoidElements{
    "area",  "base", "br",   "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "param", "source", "track", "wbr"};

bool is_void_element(std::string_view name) {
  return std::any_of(kVoidElements.begin(), kVoidElements.end(),
                     [&](std::string_view v) { return iequals(v, name); });
}

bool is_raw_text_element(std::string_view name) {
  return iequals(name, "script") || iequals(name, "style");
}

// The code point of a character reference body ("#65", "#x41"), when it names a scalar value.
std::optional<char32_t> char_reference(std::string_view body) {
  // "#x" passes this test, but its body is empty once the 'x' is removed and fails below.
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  body.remove_prefix(1);
  int base = 10;
  if (body[0] == 'x' || body[0] == 'X') {
    base = 16;
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : body) {
    int digit;
    if (is_digit(c)) {
      digit = c - '0';
    } else if (base == 16 && ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') {
      digit = ascii_lower(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // "#x41": base 16, digits 4 then 1, so 4 * 16 + 1 = 65, which is 'A'.
    value = value * base + digit;
    if (value > 0x10FFFF) return std::nullopt;  // also stops overflow on long digit runs
  }
  // Zero and the surrogate halves are not scalar values; "#xD800" comes back empty, and the
  // reference is kept as written.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// The five XML names match case-sensitively; the HTML table is consulted only when `html` is set.
std::optional<char32_t> named_reference(std::string_view name, bool html) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "apos") return U'\'';
  if (name == "quot") return U'"';
  if (html) return html_entity(name);
  return std::nullopt;
}

// Longest reference body looked at; real names and numbers are far shorter.
constexpr std::size_t kMaxReferenceLength = 32;

}  // namespace

// Text between '&'s is copied in runs; each '&' either becomes the UTF-8 of its reference or stays
// a literal '&'.
bool resolve_references(std::string_view raw, bool html, std::string& out) {
  bool all_known = true;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    // Only a short window is searched, so a text full of '&' stays linear.
    std::size_t semi = raw.substr(0, amp + 2 + kMaxReferenceLength).find(';', amp + 1);
    std::optional<char32_t> cp;
    if (semi != std::string_view::npos) {
      // The window bounds semi at amp + 33, so a body is at most kMaxReferenceLength bytes long.
      std::string_view body = raw.substr(amp + 1, semi - amp - 1);
      // "&;" gives an empty body, which goes to named_reference.
      cp = body.starts_with('#') ? char_reference(body) : named_reference(body, html);
    }
    if (cp) {
      append_utf8(out, *cp);
      i = semi + 1;
    } else {
      // Kept as written: dropping it (or the whole text) would lose the reader's words.
      out.push_back('&');
      all_known = false;
      // Resuming just after the '&' lets a later reference still resolve: in "a &b &lt;" the first
      // search reaches the ';' of "&lt;", "b &lt" is unknown, and the next pass turns "&lt;" into
      // '<'.
      i = amp + 1;
    }
  }
  return all_known;
}

std::string resolve_references(std::string_view raw, bool html) {
  std::string out;
  // Reserved at the input size as a first guess only.
  out.reserve(raw.size());
  resolve_references(raw, html, out);
  return out;
}

Reader::Reader(std::string_view input, ReaderOptions options) : in_(input), options_(options) {
  if (in_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte-order mark is no text
}

// A linear, case-sensitive scan; with duplicate names the first one written wins.
std::optional<std::string_view> Reader::raw_attribute(std::string_view name) const {
  for (const Attribute& a : attributes_) {
    if (a.name == name) return a.raw_value;
  }
  return std::nullopt;
}

// Resolved anew on each call, into a fresh string.
std::optional<std::string> Reader::attribute(std::string_view name) const {
  auto raw = raw_attribute(name);
  if (!raw) return std::nullopt;
  return resolve_references(*raw, options_.html_entities);
}

Event Reader::fatal(std::string message) {
  fatal_error_ = std::move(message);
  done_ = true;
  // The Eof event's text views the member fatal_error_, so it outlives this call.
  return Event{EventKind::Eof, {}, fatal_error_, false};
}

// "a < b" and a '<' at the very end stay text; only '<' followed by '!', '?', '/' or a name start
// opens markup.
bool Reader::starts_markup(std::size_t at) const {
  if (at + 1 >= in_.size()) return false;
  char c = in_[at + 1];
  return c == '!' || c == '?' || c == '/' || is_name_start(c);
}

Event Reader::next() {
  while (true) {
    if (done_) return Event{EventKind::Eof, {}, fatal_error_, false};
    std::optional<Event> event;
    if (!raw_text_end_.empty()) {
      event = read_raw_text();
    } else if (pos_ >= in_.size()) {
      // Setting done_ and looping returns Eof from the top, with fatal_error_ still empty.
      done_ = true;
      continue;
    } else if (in_[pos_] == '<' && starts_markup(pos_)) {
      event = read_markup();
    } else {
      event = read_text();
    }
    if (event) return *event;
  }
}

std::optional<Event> Reader::deliver_text(std::string_view raw, bool resolve) {
  // Trimming comes before the emptiness test, so with trim_text white space between tags yields no
  // event.
  if (options_.trim_text) raw = trim_xml_space(raw);
  if (raw.empty()) return std::nullopt;
  text_.clear();
  bool known = true;
  if (resolve) {
    known = resolve_references(raw, options_.html_entities, text_);
  } else {
    // Raw-text contents are copied without resolving references.
    text_.assign(raw);
  }
  return Event{EventKind::Text, {}, text_, !known};
}

std::optional<Event> Reader::read_text() {
  std::size_t start = pos_;
  std::size_t end = pos_ + 1;  // the first character is text even when it is a lone '<'
  while (true) {
    end = in_.find('<', end);
    if (end == std::string_view::npos) {
      end = in_.size();
      break;
    }
    // A '<' that opens no markup stays in the text: "1 < 2<b>" gives the text "1 < 2".
    if (starts_markup(end)) break;
    ++end;
  }
  pos_ = end;
  return deliver_text(in_.substr(start, end - start), true);
}

std::optional<Event> Reader::read_raw_text() {
  std::string_view element = raw_text_end_;
  // Cleared at once so that the following call reads normally again.
  raw_text_end_ = {};
  std::size_t start = pos_;
  std::size_t at = pos_;
  std::size_t end = in_.size();
  while ((at = in_.find("</", at)) != std::string_view::npos) {
    std::string_view rest = in_.substr(at + 2);
    if (istarts_with(rest, element)) {
      std::string_view after = rest.substr(element.size());
      // "</SCRIPT >" ends a script, but "</scripts>" does not.
      if (after.empty() || after[0] == '>' || after[0] == '/' || is_xml_space(after[0])) {
        end = at;
        break;
      }
    }
    at += 2;
  }
  pos_ = end;
  // When no end tag is found, the rest of the input is raw text and raw_close_ stays false.
  raw_close_ = end < in_.size();
  return deliver_text(in_.substr(start, end - start), false);
}

std::optional<Event> Reader::read_markup() {
  std::string_view rest = in_.substr(pos_);
  // The longer openers must be tested before the bare "<!".
  if (rest.starts_with("<!--")) {
    pos_ += 4;
    if (!skip_past("-->")) return fatal("unclosed comment");
    return std::nullopt;
  }
  if (rest.starts_with("<![CDATA[")) {
    pos_ += 9;
    if (!skip_past("]]>")) return fatal("unclosed CDATA section");
    return std::nullopt;
  }
  if (rest.starts_with("<!")) {
    if (!skip_declaration()) return fatal("unclosed declaration");
    return std::nullopt;
  }
  if (rest.starts_with("<?")) {
    pos_ += 2;
    if (!skip_past("?>")) return fatal("unclosed processing instruction");
    return std::nullopt;
  }
  if (rest.starts_with("</")) return read_end_tag();
  return read_start_tag();
}

// On failure pos_ is left where it was and the caller reports fatal.
bool Reader::skip_past(std::string_view terminator) {
  std::size_t at = in_.find(terminator, pos_);
  if (at == std::string_view::npos) return false;
  pos_ = at + terminator.size();
  return true;
}

bool Reader::skip_declaration() {
  // A document type may hold an internal subset in brackets with quoted '>' inside; it is
  // stepped over, never read: entities declared there stay unknown.
  bool doctype = istarts_with(in_.substr(pos_), "<!DOCTYPE");
  int brackets = 0;
  char quote = 0;
  for (std::size_t i = pos_ + 2; i < in_.size(); ++i) {
    char c = in_[i];
    // Any declaration other than DOCTYPE ends at its first '>', quoted or not.
    if (!doctype) {
      if (c == '>') {
        pos_ = i + 1;
        return true;
      }
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      // A stray ']' never drives the count below zero.
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      pos_ = i + 1;
      return true;
    }
  }
  return false;
}

std::optional<Event> Reader::read_end_tag() {
  // The flag is spent by whichever end tag comes next, matching or not.
  bool raw_close = std::exchange(raw_close_, false);
  std::size_t gt = in_.find('>', pos_ + 2);
  if (gt == std::string_view::npos) return fatal("unclosed tag");
  std::string_view content = in_.substr(pos_ + 2, gt - pos_ - 2);
  pos_ = gt + 1;
  std::string_view name = content;
  while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
  if (name.empty()) return Event{EventKind::Error, {}, "empty end tag", false};
  // Only the innermost element is checked, case-sensitively unless it is a raw-text element; the
  // End event carries the name as its start tag wrote it.
  if (!open_.empty() && (open_.back() == name || (raw_close && iequals(open_.back(), name)))) {
    std::string_view open = open_.back();
    open_.pop_back();
    return Event{EventKind::End, open, {}, false};
  }
  // A stray "</br>" is dropped without an event.
  if (options_.html_void_elements && is_void_element(name)) return std::nullopt;
  if (open_.empty()) return Event{EventKind::Error, name, "end tag with no open element", false};
  // The innermost element is popped even on a mismatch: in "<a><b></a>" the error names "a", b is
  // popped and a stays open.
  open_.pop_back();
  return Event{EventKind::Error, name, "mismatched end tag", false};
}

std::optional<Event> Reader::read_start_tag() {
  // starts_markup has already seen a name start at pos_ + 1, so the name is never empty.
  std::size_t i = pos_ + 1;
  std::size_t n = in_.size();
  std::size_t name_start = i;
  while (i < n && !is_xml_space(in_[i]) && in_[i] != '/' && in_[i] != '>') ++i;
  std::string_view name = in_.substr(name_start, i - name_start);
  // Cleared here, so attributes always belong to the latest Start or Empty tag; end tags leave
  // them alone.
  attributes_.clear();
  bool self_closing = false;
  while (true) {
    while (i < n && is_xml_space(in_[i])) ++i;
    if (i >= n) return fatal("unclosed tag");
    char c = in_[i];
    if (c == '>') {
      ++i;
      break;
    }
    // A '/' not followed by '>' is stepped over, as in "<a / b>".
    if (c == '/') {
      ++i;
      if (i < n && in_[i] == '>') {
        self_closing = true;
        ++i;
        break;
      }
      continue;
    }
    std::size_t attr_start = i;
    while (i < n && !is_xml_space(in_[i]) && in_[i] != '=' && in_[i] != '>' && in_[i] != '/') ++i;
    if (i == attr_start) {  // a stray '=': step over it
      ++i;
      continue;
    }
    std::string_view attr_name = in_.substr(attr_start, i - attr_start);
    std::size_t j = i;
    while (j < n && is_xml_space(in_[j])) ++j;
    std::string_view value;
    // An attribute without '=', such as "disabled", gets an empty value, which raw_attribute still
    // finds.
    if (j < n && in_[j] == '=') {
      ++j;
      while (j < n && is_xml_space(in_[j])) ++j;
      if (j >= n) return fatal("unclosed tag");
      if (in_[j] == '"' || in_[j] == '\'') {
        // The closing quote must be the kind that opened the value, so a '>' inside quotes does
        // not end the tag.
        std::size_t close = in_.find(in_[j], j + 1);
        if (close == std::string_view::npos) return fatal("unclosed tag");
        value = in_.substr(j + 1, close - j - 1);
        i = close + 1;
      } else {
        std::size_t v = j;
        // An unquoted value ends at white space, '>' or a closing "/>".
        while (j < n && !is_xml_space(in_[j]) && in_[j] != '>' &&
               !(in_[j] == '/' && j + 1 < n && in_[j + 1] == '>')) {
          ++j;
        }
        value = in_.substr(v, j - v);
        i = j;
      }
    }
    attributes_.push_back(Attribute{attr_name, value});
  }
  pos_ = i;
  // Void elements are never pushed onto open_, so they need no end tag.
  if (self_closing || (options_.html_void_elements && is_void_element(name))) {
    return Event{EventKind::Empty, name, {}, false};
  }
  open_.push_back(name);
  // raw_text_end_ views the name in the input, and read_raw_text takes it up on the next call.
  if (options_.raw_text_script_style && is_raw_text_element(name)) raw_text_end_ = name;
  return Event{EventKind::Start, name, {}, false};
}

}  // namespace zelt::xml
