#include "pdf/info_string.hpp"

#include <algorithm>
#include <array>

#include "parse/decode.hpp"
#include "pdf/text_chars.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

constexpr std::array<std::string_view, 2> kProducerMarks = {"microsoft word",
                                                            "microsoft powerpoint"};
constexpr std::array<std::string_view, 3> kFileSuffixes = {".doc", ".docx", ".pdf"};

std::string decode_utf16be(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                          static_cast<unsigned char>(bytes[i + 1])));
  }
  std::string text = utf16_to_utf8(units);
  if (bytes.size() % 2 != 0) append_utf8(text, kReplacementChar);  // a lone last byte
  return text;
}

bool is_junk(const std::string& text) {
  const std::string lowered = to_lower(text);
  if (std::ranges::any_of(kProducerMarks, [&](std::string_view mark) {
        return lowered.find(mark) != std::string::npos;
      })) {
    return true;
  }
  if (std::ranges::any_of(kFileSuffixes,
                          [&](std::string_view suffix) { return lowered.ends_with(suffix); })) {
    return true;
  }
  if (lowered.starts_with("((") || lowered == "untitled") return true;
  const std::u32string chars = to_chars(text);
  if (chars.size() < 3) return true;
  return std::ranges::all_of(
      chars, [](char32_t c) { return is_ascii_digit(c) || is_white(c) || c == U'-'; });
}

}  // namespace

std::string clean_info_string(std::optional<std::string_view> raw) {
  if (!raw || raw->empty()) return "";
  std::string text;
  if (raw->size() >= 2 && raw->starts_with("\xFE\xFF")) {
    // Not trimmed before the junk tests: " Untitled " in this form is kept.
    text = decode_utf16be(raw->substr(2));
  } else {
    text = std::string(zelt::trim(utf8_lossy(*raw)));
  }
  if (is_junk(text)) return "";
  return collapse_whitespace(text);
}

std::string pdf_info_string(const PdfDocument& doc, std::string_view key) {
  const std::optional<std::string> raw = pdf_info_bytes(doc, key);
  if (!raw) return "";
  return clean_info_string(*raw);
}

}  // namespace zelt::pdf
