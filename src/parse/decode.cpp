#include "parse/decode.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {

namespace {

// Bytes 0x80..0xFF of windows-1251 as the WHATWG index maps them; 0x98 has no character in
// the vendor's table and maps to U+0098, so every byte decodes to something.
constexpr char16_t kWindows1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(little_endian ? (b << 8) | a : (a << 8) | b));
  }
  std::string text = utf16_to_utf8(units);
  if (bytes.size() % 2 != 0) append_utf8(text, kReplacementChar);  // a lone last byte
  return text;
}

std::string decode_windows1251(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    append_utf8(text, b < 0x80 ? char32_t{b} : char32_t{kWindows1251High[b - 0x80]});
  }
  return text;
}

}  // namespace

namespace {

// Whether eight bytes hold one that may start a control character: below 0x20, DEL or C2.
bool word_may_hold_control(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const bool below_space = ((w - 0x20 * kOnes) & ~w & kHigh) != 0;
  return below_space || has_zero(w ^ (0x7F * kOnes)) || has_zero(w ^ (0xC2 * kOnes));
}

// Whether eight bytes can stay as they are inside a run of text being collapsed: no byte that
// may start white space but U+0020, no two of those side by side and none last (the byte after
// the word is not known).
bool word_keeps_its_spaces(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  // Tab, line feed, vertical tab, form feed, carriage return: above 0x08 and below 0x0E.
  const std::uint64_t low = w & kLow7;
  const bool blank = ((kOnes * (127 + 0x0E) - low) & ~w & (low + kOnes * (127 - 0x08)) & kHigh);
  if (blank || has_zero(w ^ (0xC2 * kOnes)) || has_zero(w ^ (0xE1 * kOnes)) ||
      has_zero(w ^ (0xE2 * kOnes)) || has_zero(w ^ (0xE3 * kOnes)))
    return false;
  // An exact mark on each U+0020 byte.
  const std::uint64_t t = w ^ (0x20 * kOnes);
  const std::uint64_t spaces = ~(((t & kLow7) + kLow7) | t | kLow7);
  return !(spaces & (spaces << 8)) && !(spaces >> 56);
}

std::string decode_by_encoding(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return decode_utf16(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    return decode_utf16(bytes.substr(2), false);
  if (is_valid_utf8(bytes))
    return std::string(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
  return decode_windows1251(bytes);
}

// Bytes that start a character drop_control_chars removes: C0 controls but the blanks, DEL,
// and C2 (the lead byte of U+0080..U+00BF, checked further).
constexpr auto kMayStartControl = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = true;
  for (unsigned char b : {'\t', '\n', '\v', '\f', '\r'}) table[b] = false;
  table[0x7F] = true;
  table[0xC2] = true;
  return table;
}();

}  // namespace

std::string decode_text(std::string_view bytes) {
  std::string text = decode_by_encoding(bytes);
  drop_control_chars(text);
  return text;
}

std::string decode_text(std::string&& bytes) {
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (utf16 || !is_valid_utf8(bytes)) return decode_text(std::string_view(bytes));
  // Valid UTF-8, the common case, is decoded where it lies.
  return decode_valid_utf8(std::move(bytes));
}

std::string decode_valid_utf8(std::string&& text) {
  std::string out = std::move(text);
  if (out.starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
  drop_control_chars(out);
  return out;
}

bool drop_control_chars(std::string& text) {
  std::size_t out = 0;
  bool dropped = false;
  for (std::size_t in = 0; in < text.size();) {
    if (!dropped) {
      // Nothing to move yet: skip eight bytes at a time while none of them can be a control.
      std::uint64_t word;
      while (in + 8 <= text.size() &&
             (std::memcpy(&word, text.data() + in, sizeof word), !word_may_hold_control(word)))
        in += 8;
      out = in;
      if (in >= text.size()) break;
    }
    const auto b = static_cast<unsigned char>(text[in]);
    if (!kMayStartControl[b]) {
      if (dropped) text[out] = text[in];
      ++out, ++in;
      continue;
    }
    std::size_t len = 1;
    bool control = true;
    if (b == 0xC2) {
      len = 2;
      const auto next = in + 1 < text.size() ? static_cast<unsigned char>(text[in + 1]) : 0u;
      control = next >= 0x80 && next <= 0x9F && next != 0x85;  // U+0080..U+009F but NEL
    }
    if (control) {
      dropped = true;
      in += len;
      continue;
    }
    for (std::size_t k = 0; k < len && in < text.size(); ++k) text[out++] = text[in++];
  }
  text.resize(out);
  return dropped;
}

std::string collapse_whitespace(std::string_view text) {
  // Bytes that can start white space: the ASCII blanks and the lead bytes of U+0085 and U+00A0
  // (C2), U+1680 (E1), U+2000..U+205F (E2) and U+3000 (E3). No other byte starts a white-space
  // character, and none of these is a continuation byte, so runs of other bytes are skipped
  // without decoding and each of these starts a character.
  static constexpr auto kMayStartSpace = [] {
    std::array<bool, 256> table{};
    for (unsigned char b : {'\t', '\n', '\v', '\f', '\r', ' '}) table[b] = true;
    for (unsigned char b : {0xC2, 0xE1, 0xE2, 0xE3}) table[b] = true;
    return table;
  }();
  text = trim(text);
  std::string out;
  out.reserve(text.size());
  bool in_space = false;
  std::size_t copied = 0;  // text[copied, pos) holds no white space and is not in `out` yet
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!kMayStartSpace[static_cast<unsigned char>(text[pos])]) {
      if (in_space) {
        out.push_back(' ');
        copied = pos;
        in_space = false;
      }
      ++pos;
      // A lone U+0020 between two other characters stays as it is: the run goes on over it.
      while (pos < text.size()) {
        std::uint64_t word;
        while (pos + 8 <= text.size() &&
               (std::memcpy(&word, text.data() + pos, sizeof word), word_keeps_its_spaces(word)))
          pos += 8;
        if (pos >= text.size()) break;
        const auto b = static_cast<unsigned char>(text[pos]);
        if (!kMayStartSpace[b]) {
          ++pos;
        } else if (b == ' ' && pos + 1 < text.size() &&
                   !kMayStartSpace[static_cast<unsigned char>(text[pos + 1])]) {
          pos += 2;
        } else {
          break;
        }
      }
      continue;
    }
    const std::size_t start = pos;
    const auto b = static_cast<unsigned char>(text[pos]);
    bool space;
    if (b < 0x80) {
      ++pos;
      space = true;  // the ASCII bytes of the table are all blanks
    } else {
      space = is_white_space(next_code_point(text, pos));
    }
    if (space) {
      if (!in_space) out.append(text.substr(copied, start - copied));
      in_space = true;
      continue;
    }
    if (in_space) {
      out.push_back(' ');
      copied = start;
      in_space = false;
    }
  }
  // Bytes are copied as they stand, so text that is not UTF-8 is not made longer.
  if (!in_space) out.append(text.substr(copied));
  return out;
}

// Read with stdio so that a failed read (a folder, an I/O error) is told from the end of the
// file: a stream buffer would report both as the end and give a cut or empty text.
Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto read_error = [] { return fail(std::error_code(errno, std::generic_category()).message()); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return read_error();
  // Read straight into a buffer of the file's size: growing it as the bytes come copies the
  // text again and again and can leave it twice in memory.
  std::string bytes;
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) == 0 && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);  // +1: the end shows at once
  std::size_t n;
  do {
    if (bytes.size() == bytes.capacity()) bytes.reserve(bytes.capacity() * 2 + 65536);
    const std::size_t have = bytes.size();
    bytes.resize_and_overwrite(bytes.capacity(), [&](char* data, std::size_t size) {
      n = std::fread(data + have, 1, size - have, file.get());
      return have + n;
    });
  } while (n > 0);
  if (std::ferror(file.get())) return read_error();
  return decode_text(std::move(bytes));
}

}  // namespace zelt
