#pragma once
// The layout analysis works on Unicode scalar values: counts, trims and case tests are made on
// those, over the shared UTF and Unicode helpers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::pdf {

// UTF-8 to scalar values; each invalid sequence becomes U+FFFD.
std::u32string to_chars(std::string_view utf8);
std::string to_utf8(std::u32string_view chars);

std::size_t char_count(std::string_view utf8);

bool is_white(char32_t c);  // White_Space
// An ASCII letter, or a character from U+00AA on with the Alphabetic property.
bool is_letter(char32_t c);
bool is_upper(char32_t c);  // Uppercase property
bool is_lower(char32_t c);  // Lowercase property
bool is_ascii_digit(char32_t c);

std::u32string_view trim(std::u32string_view text);
std::u32string_view trim_start(std::u32string_view text);
std::u32string_view trim_end(std::u32string_view text);

// Full Unicode lower-casing (one character may become several).
std::u32string lower(std::u32string_view text);

// The white-space-separated words; never an empty one.
std::vector<std::u32string_view> split_words(std::u32string_view text);

// The character that ends at byte `end` of valid UTF-8 (end > 0); moves `end` to its start.
char32_t char_before(std::string_view utf8, std::size_t& end);

// Characters per word over all words; nothing without words.
std::optional<double> mean_word_length(std::u32string_view text);

}  // namespace zelt::pdf
