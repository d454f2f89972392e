#include "parse/rtf_reader.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unicode/ucnv.h>

#include "parse/decode.hpp"
#include "parse/plain_text.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

// Destinations whose groups hold no document text. A plain prefix test: "\header" also covers
// \headerl, \headerr and \headerf. Of a field only the instruction is skipped: its shown
// result (the words of a hyperlink, a page number) is document text.
constexpr std::array<std::string_view, 16> kSkippedDestinations = {"\\fonttbl",
                                                                   "\\colortbl",
                                                                   "\\stylesheet",
                                                                   "\\info",
                                                                   "\\pict",
                                                                   "\\object",
                                                                   "\\header",
                                                                   "\\footer",
                                                                   "\\xe",
                                                                   "\\tc",
                                                                   "\\fldinst",
                                                                   "\\listtable",
                                                                   "\\listoverridetable",
                                                                   "\\rsidtbl",
                                                                   "\\generator",
                                                                   "\\xmlnstbl"};

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ControlWord {
  std::string_view word;
  bool has_param = false;
  long long param = 0;
};

// Reads a control word that starts after the backslash at `pos`: letters, an optional
// parameter (one minus sign at most, then digits) and one delimiting space, which is swallowed.
ControlWord read_control_word(std::string_view src, std::size_t& pos) {
  ControlWord cw;
  std::size_t start = pos;
  while (pos < src.size() && is_letter(src[pos])) ++pos;
  cw.word = src.substr(start, pos - start);
  bool negative = false;
  std::size_t param_start = pos;
  if (pos < src.size() && src[pos] == '-') {
    negative = true;
    ++pos;
  }
  std::size_t digits_start = pos;
  long long value = 0;
  while (pos < src.size() && is_digit(src[pos])) {
    if (value < 100000000000LL) value = value * 10 + (src[pos] - '0');
    ++pos;
  }
  if (pos > digits_start) {
    cw.has_param = true;
    cw.param = negative ? -value : value;
  } else if (negative) {
    pos = param_start;  // a lone minus is not a parameter
  }
  if (pos < src.size() && src[pos] == ' ') ++pos;
  return cw;
}

void output_word(const ControlWord& cw, std::string& out) {
  const std::string_view w = cw.word;
  if (w == "u") {
    if (!cw.has_param) return;
    // Writers give code points above 32767 as negative signed 16-bit values.
    long long n = cw.param < 0 ? cw.param + 65536 : cw.param;
    bool scalar = n >= 0 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF);
    if (scalar) append_utf8(out, static_cast<char32_t>(n));
    return;
  }
  // Every \par ends a paragraph, so it gives a blank line: the plain-text reader then keeps each
  // paragraph (and each heading) apart even in a document that holds empty paragraphs. A line
  // break stays inside its paragraph; cells of a table row are parted by a space.
  if (w == "par" || w == "sect" || w == "page" || w == "row") {
    out.append("\n\n");
  } else if (w == "line") {
    out.push_back('\n');
  } else if (w == "tab" || w == "cell") {
    out.push_back(' ');
  } else if (w == "emdash") {
    append_utf8(out, U'\u2014');
  } else if (w == "endash") {
    append_utf8(out, U'\u2013');
  } else if (w == "lquote" || w == "rquote") {
    append_utf8(out, U'\u2019');
  } else if (w == "ldblquote" || w == "rdblquote") {
    append_utf8(out, U'\u00AB');
  } else if (w == "bullet") {
    out.push_back('-');
  }
}

bool opens_skipped_group(std::string_view rest) {
  if (rest.starts_with("\\*")) return true;
  for (std::string_view d : kSkippedDestinations) {
    if (rest.starts_with(d)) return true;
  }
  return false;
}

// Characters of the bytes 0x80..0xFF in a single-byte code page, from the document's \ansicpg
// declaration; none for a code page that is unknown or uses several bytes per character.
using ByteTable = std::array<char32_t, 128>;

std::optional<ByteTable> code_page_table(long long code_page) {
  if (code_page <= 0 || code_page > 65535) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  const std::string name = "windows-" + std::to_string(code_page);
  UConverter* conv = ucnv_open(name.c_str(), &err);
  if (U_FAILURE(err) || conv == nullptr) return std::nullopt;
  std::optional<ByteTable> table;
  if (ucnv_getMaxCharSize(conv) == 1) {
    table.emplace();
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      UChar buf[4];
      err = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv, buf, 4, &byte, 1, &err);
      (*table)[b - 0x80] = U_SUCCESS(err) && n == 1 ? static_cast<char32_t>(buf[0]) : U'\uFFFD';
    }
  }
  ucnv_close(conv);
  return table;
}

// Bytes that end a run of plain text: group marks, the control mark and line ends.
constexpr auto kMarkup = [] {
  std::array<bool, 256> table{};
  for (unsigned char b : {0x5C, 0x7B, 0x7D, 0x0A, 0x0D}) table[b] = true;  // \ { } LF CR
  return table;
}();

struct Group {
  bool skipped = false;
  long long fallback_chars = 1;  // \uc: characters that follow each \u word for older readers
};

// Lookahead an item may need past its first byte, but for runs of letters and digits: a group's
// destination name, "\\'hh" and two characters after it, a UTF-8 sequence.
constexpr std::size_t kItemMargin = 64;

bool is_word_byte(char c) {
  return is_letter(c) || is_digit(c) || c == '-';
}

}  // namespace

struct RtfExtractor::State {
  std::string out;
  std::vector<Group> groups;
  Group top;  // state outside every group
  // Escaped bytes become characters at once, so that they and the \u characters make one UTF-8
  // text: by the declared single-byte code page, else by windows-1251 as for undeclared files.
  std::optional<ByteTable> code_page = code_page_table(1251);
  bool code_page_read = false;
  // Characters still to pass over after a \u word: its stand-ins for readers without Unicode.
  long long fallback_left = 0;

  bool skipping() const { return !groups.empty() && groups.back().skipped; }
  Group& current() { return groups.empty() ? top : groups.back(); }
};

RtfExtractor::RtfExtractor(std::size_t size_hint) : state_(std::make_unique<State>()) {
  state_->out.reserve(size_hint / 2);
}
RtfExtractor::~RtfExtractor() = default;

std::size_t RtfExtractor::feed(std::string_view src, bool last) {
  State& st = *state_;
  std::string& out = st.out;
  std::vector<Group>& groups = st.groups;
  long long& fallback_left = st.fallback_left;
  auto skipping = [&] { return st.skipping(); };
  auto current = [&]() -> Group& { return st.current(); };

  std::size_t pos = 0;
  while (pos < src.size()) {
    // An item near the end of a piece waits for the next piece, unless there is none.
    if (!last && src.size() - pos < kItemMargin) break;
    const char c = src[pos];
    if (c == '\n' || c == '\r') {
      ++pos;
      continue;
    }
    if (c == '{') {
      ++pos;
      fallback_left = 0;
      Group g{skipping() || opens_skipped_group(src.substr(pos)), current().fallback_chars};
      groups.push_back(g);
      continue;
    }
    if (c == '}') {
      ++pos;
      fallback_left = 0;
      if (!groups.empty()) groups.pop_back();
      continue;
    }
    if (c != '\\' && fallback_left == 0) {
      // Plain text up to the next markup character goes over whole (a piece's end splits it,
      // which changes nothing).
      std::size_t end = pos + 1;
      while (end < src.size() && !kMarkup[static_cast<unsigned char>(src[end])]) ++end;
      if (!skipping()) out.append(src, pos, end - pos);
      pos = end;
      continue;
    }
    if (c != '\\') {
      // A whole character (all bytes of a UTF-8 sequence) is one stand-in.
      std::size_t len = 1;
      while (pos + len < src.size() &&
             (static_cast<unsigned char>(src[pos + len]) & 0xC0) == 0x80) {
        ++len;
      }
      if (fallback_left > 0) {
        --fallback_left;
      } else if (!skipping()) {
        out.append(src.substr(pos, len));
      }
      pos += len;
      continue;
    }
    // A control item. A control word must be read whole: one that runs to the end of the piece
    // waits for the next.
    if (!last) {
      // At least kItemMargin bytes are left, so only a word that long needs looking at whole.
      std::size_t end = pos + 1;
      while (end < pos + kItemMargin - 1 && is_word_byte(src[end])) ++end;
      if (end == pos + kItemMargin - 1) {
        while (end < src.size() && is_word_byte(src[end])) ++end;
        if (end + 1 >= src.size()) break;
      }
    }
    ++pos;
    if (pos >= src.size()) break;
    const char next = src[pos];
    const bool stand_in = fallback_left > 0 && next != '\n' && next != '\r';
    if (stand_in) --fallback_left;
    const bool emit = !skipping() && !stand_in;
    if (next == '\n' || next == '\r') {
      ++pos;
    } else if (next == '\\' || next == '{' || next == '}') {
      if (emit) out.push_back(next);
      ++pos;
    } else if (next == '\'') {
      ++pos;
      int hi = pos < src.size() ? hex_value(src[pos]) : -1;
      int lo = pos + 1 < src.size() ? hex_value(src[pos + 1]) : -1;
      if (hi >= 0 && lo >= 0 && emit) {
        const int byte = hi * 16 + lo;
        if (byte >= 0x80 && st.code_page) {
          append_utf8(out, (*st.code_page)[byte - 0x80]);
        } else {
          out.push_back(static_cast<char>(byte));
        }
      }
      // Two characters, not two bytes: half a character left behind would make the output
      // invalid UTF-8 and turn the whole document into windows-1251.
      for (int k = 0; k < 2 && pos < src.size(); ++k) next_code_point(src, pos);
    } else if (next == '*') {
      ++pos;
    } else if (next == 'u' && pos + 1 < src.size() && is_digit(src[pos + 1])) {
      // \uN, the word behind nearly every character of a non-Latin text: read on the spot.
      ++pos;
      long long value = 0;
      while (pos < src.size() && is_digit(src[pos])) {
        if (value < 100000000000LL) value = value * 10 + (src[pos] - '0');
        ++pos;
      }
      if (pos < src.size() && src[pos] == ' ') ++pos;
      if (emit) {
        if (value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
          append_utf8(out, static_cast<char32_t>(value));
        fallback_left = current().fallback_chars;
      }
    } else if (is_letter(next)) {
      ControlWord cw = read_control_word(src, pos);
      if (cw.word == "uc" && cw.has_param) {
        current().fallback_chars = cw.param < 0 ? 0 : cw.param;
      } else if (cw.word == "ansicpg" && cw.has_param && !st.code_page_read) {
        st.code_page_read = true;
        if (auto table = code_page_table(cw.param)) st.code_page = table;
      } else if (emit) {
        output_word(cw, out);
        if (cw.word == "u" && cw.has_param) fallback_left = current().fallback_chars;
      }
    } else {
      // Control symbols: a non-breaking space reads as a space, a non-breaking hyphen as a
      // hyphen; an optional hyphen, like any other symbol, gives nothing.
      if (emit && next == '~') out.push_back(' ');
      if (emit && next == '_') out.push_back('-');
      ++pos;
    }
  }
  return pos;
}

std::string RtfExtractor::finish() {
  return decode_text(std::move(state_->out));
}

std::string extract_rtf_text(std::string_view src) {
  RtfExtractor extractor(src.size());
  extractor.feed(src, true);
  return extractor.finish();
}

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

auto read_error() {
  return fail(std::error_code(errno, std::generic_category()).message());
}

bool plain_ascii_bytes(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x7F || (b < 0x20 && (b < '\t' || b > '\r'))) return false;
  }
  return true;
}

// Whether bytes are printable ASCII and blanks only: then decoding gives them back unchanged.
bool plain_ascii(std::string_view bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, sizeof w);
    const std::uint64_t del = w ^ (0x7F * kOnes);
    const bool below_space = ((w - 0x20 * kOnes) & ~w & kHigh) != 0;
    if ((w & kHigh) || ((del - kOnes) & ~del & kHigh)) return false;
    if (below_space && !plain_ascii_bytes(bytes.substr(i, 8))) return false;
  }
  return plain_ascii_bytes(bytes.substr(i));
}

// Reads the whole file through `each(piece, last)`; false on a read error.
template <class Each>
bool read_in_pieces(std::FILE* file, Each each) {
  constexpr std::size_t kPiece = 1 << 20;
  std::string buffer;
  std::size_t taken = 0;  // of the buffer's front, by the last call
  bool last = false;
  while (!last) {
    buffer.erase(0, taken);
    const std::size_t have = buffer.size();
    buffer.resize(have + kPiece);
    const std::size_t n = std::fread(buffer.data() + have, 1, kPiece, file);
    buffer.resize(have + n);
    if (std::ferror(file)) return false;
    last = n < kPiece && std::feof(file);
    taken = each(std::string_view(buffer), last);
  }
  return true;
}

}  // namespace

Result<DocBlocks> parse_rtf_file(const std::filesystem::path& path,
                                 const std::string& default_title) {
  File file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return read_error();
  // RTF writers put out 7-bit text, which decodes to itself: such a file is read twice in
  // pieces, once to check that and once to pull out the text, and never held whole. Anything
  // else is decoded whole first, as any text file is.
  bool ascii = true;
  if (!read_in_pieces(file.get(), [&](std::string_view piece, bool) {
        ascii = ascii && plain_ascii(piece);
        return piece.size();
      }))
    return read_error();
  if (!ascii) {
    ZELT_TRY(std::string text, read_text_file(path));
    std::string plain = extract_rtf_text(text);
    std::string().swap(text);
    return parse_plain_text(std::move(plain), default_title);
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  RtfExtractor extractor(ec ? 0 : static_cast<std::size_t>(size));
  std::rewind(file.get());
  if (!read_in_pieces(file.get(), [&](std::string_view piece, bool last) {
        return extractor.feed(piece, last);
      }))
    return read_error();
  return parse_plain_text(extractor.finish(), default_title);
}

DocBlocks parse_rtf(std::string_view text, const std::string& default_title) {
  return parse_plain_text(extract_rtf_text(text), default_title);
}

}  // namespace zelt
