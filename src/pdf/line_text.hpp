#pragma once
// Text tests shared by paragraph building, heading classification, the contents reader and
// block emission: bullets, capitals, section numbering, address-like tokens, heading-like lines
// and the joining of a wrapped line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/layout_input.hpp"

namespace zelt::pdf {

// "•" (no space needed), or a minus sign, en dash, hyphen-minus or em dash followed by a space,
// after leading white space.
bool starts_with_bullet(std::string_view text);

// Upper-case letters over all letters; 0.0 without letters.
double upper_case_ratio(std::string_view text);

// 2, 3 or 4 for a numbered heading such as "2.3 Methods" (groups of 1 to 3 digits joined by
// full stops, then a letter); nothing otherwise.
std::optional<int> numbered_heading_level(std::string_view text);

// "%", "http" in any case, "@", or a word of 23 characters or more.
bool looks_like_url(std::string_view text);

// A contents line: a page number after dot leaders ("Methods . . . 5", "Data....9").
bool ends_in_leaders_and_page(std::u32string_view text);
// The same, or such a page number inside the text with a word after it: two columns of a
// contents list or an index that one line holds side by side ("gcm_digest . . . 51 GCM_CTX").
bool holds_leaders_and_page(std::u32string_view text);

// Punctuation of program code, which headings do not hold: braces, ";", "=", "<", ">", "\",
// "|", "~", "^", "_", and "()", "::", "->", "//", "/*".
bool holds_code_punctuation(std::string_view text);

// A label that a title follows on the next line: at most three words, one holding a digit, and
// a colon at the end ("Example 3.1:", "Пример 2:").
bool is_label_line(std::string_view text);

// The line on its own looks like a heading: numbered, large, or short words in capitals.
bool is_heading_candidate(const PdfLine& line, double body_font_size);
// What is_heading_candidate finds from a line's text, before its size is looked at.
HeadingText heading_text(std::string_view line_text);
// The same for a text whose upper_case_ratio is known (white space around it counts for none).
HeadingText heading_text(std::string_view line_text, double capital_share);

// Whether `line` goes on with a word that `before` (the text above it) broke off at its end:
// `before` ends in a letter and a hyphen, and `line` starts with a lower-case letter, or, after
// a capital ("OCTET SE-"), with a word of two or more capitals ("QUENCE."). `before` must be
// valid UTF-8.
bool continues_split_word(std::string_view before, std::string_view line);

// Appends a wrapped line to a paragraph, undoing hyphenation before a lower-case letter, and
// between the halves of a word in capitals ("SE-" then "QUENCE"); a range of numbers broken at
// its hyphen ("1909-" then "2009") keeps it and no space; the hyphen stays after a last
// word of 5 letters or more in "o"/"о" ("научно-технический"), and in a word that holds a hyphen
// elsewhere. Lines of scripts written without spaces meet without one ("その" +
// "ディストリビューション" gives "そのディストリビューション").
std::string join_line(std::string_view paragraph, std::string_view line);
// How a line was appended: after a space, straight on where scripts written without spaces
// meet or a range of numbers was broken at its hyphen, or straight on at a line-end hyphen, which
// went or stayed; `at` is where the hyphen
// stands (or stood) in the paragraph, or where the line begins when it was appended straight on.
struct LineJoin {
  enum Kind : std::uint8_t { space, straight, hyphen_dropped, hyphen_kept } kind = space;
  std::size_t at = 0;
};
// The same in place, for a paragraph that grows line by line: its cost does not grow with the
// paragraph. `paragraph` must be valid UTF-8.
LineJoin append_line(std::string& paragraph, std::string_view line);

}  // namespace zelt::pdf
