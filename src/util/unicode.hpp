#pragma once
// Unicode character data (from ICU) for the text code: white space is the White_Space property,
// never isspace; letters, capitals and numbers follow Alphabetic, Uppercase and Nd/Nl/No.

#include <string>
#include <string_view>

namespace zelt {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_uppercase(char32_t c);
// General category Lo: a letter of a script without capitals (Arabic, Hebrew, Devanagari, Thai,
// ideographs, kana).
bool is_caseless_letter(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
// General categories Mn and Me: combining marks that take no room of their own.
bool is_nonspacing_mark(char32_t c);

// The Latin mark that a sentence mark of another script stands for ("。" and "．" for ".", "、",
// "，" and "،" for ",", "！" for "!", "؟" for "?", "：" for ":", "؛" for ";", the danda for "."):
// the text rules know them as they know the Latin ones. Any other character is itself.
char32_t latin_punctuation(char32_t c);

// Ideographs, kana, the marks and brackets set at their width, and the letters of Thai, Lao,
// Khmer and Burmese: scripts written without spaces between words, where a line may break
// between any two words (or characters) with no space lost. Hangul, which spaces its words, is
// none of them.
bool written_without_spaces(char32_t c);

// Full lower-casing, independent of the locale (a character may grow: U+0130 gives two).
std::string to_lower(std::string_view text);

// Trimming removes White_Space characters and nothing else.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Removes the characters for which `drop` holds from both ends.
std::string_view trim_matching(std::string_view text, bool (*drop)(char32_t));

}  // namespace zelt
