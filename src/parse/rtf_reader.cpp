#include "parse/rtf_reader.hpp"

#include <array>
#include <bit>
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
#include "util/byte_words.hpp"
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

// A control word read after its backslash: letters, an optional parameter (one minus sign at
// most, then digits) and the one delimiting space, which belongs to it.
struct ControlWord {
  std::string_view word;
  bool has_param = false;
  long long param = 0;
  const char* end = nullptr;  // past the word and its parameter, before the space
};

ControlWord read_control_word(const char* p, const char* end) {
  ControlWord cw;
  const char* start = p;
  while (p < end && is_letter(*p)) ++p;
  cw.word = std::string_view(start, static_cast<std::size_t>(p - start));
  const char* param_start = p;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* digits_start = p;
  long long value = 0;
  for (; p < end && is_digit(*p); ++p) {
    if (value < 100000000000LL) value = value * 10 + (*p - '0');
  }
  if (p > digits_start) {
    cw.has_param = true;
    cw.param = negative ? -value : value;
  } else if (negative) {
    p = param_start;  // a lone minus is not a parameter
  }
  cw.end = p;
  return cw;
}

// What a control word gives in the text: a character, a line end or nothing. Every \par ends a
// paragraph, so it gives a blank line: the plain-text reader then keeps each paragraph (and each
// heading) apart even in a document that holds empty paragraphs. A line break stays inside its
// paragraph; cells of a table row are parted by a space. Never longer than the word itself.
std::size_t write_word(std::string_view w, char* out) {
  switch (w.size()) {
    case 3:
      if (w == "par" || w == "row") break;
      if (w == "tab") return out[0] = ' ', 1;
      return 0;
    case 4:
      if (w == "sect" || w == "page") break;
      if (w == "line") return out[0] = '\n', 1;
      if (w == "cell") return out[0] = ' ', 1;
      return 0;
    case 6:
      if (w == "emdash") return write_utf8(out, U'\u2014');
      if (w == "endash") return write_utf8(out, U'\u2013');
      if (w == "lquote" || w == "rquote") return write_utf8(out, U'\u2019');
      if (w == "bullet") return out[0] = '-', 1;
      return 0;
    case 9:
      if (w == "ldblquote" || w == "rdblquote") return write_utf8(out, U'\u00AB');
      return 0;
    default:
      return 0;
  }
  out[0] = out[1] = '\n';
  return 2;
}

bool opens_skipped_group(std::string_view rest) {
  if (!rest.starts_with('\\')) return false;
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

// Whether any of eight bytes is one of kMarkup.
[[gnu::always_inline]] inline bool may_hold_markup(std::uint64_t w) {
  return word_has_byte(w, 0x5C) || word_has_byte(w, 0x7B) || word_has_byte(w, 0x7D) ||
         word_has_byte(w, 0x0A) || word_has_byte(w, 0x0D);
}

// The end of the plain run that starts at `p`.
// The end of the plain run that starts at `p`; `high` gains the run's bytes' top bits.
const char* plain_run_end(const char* p, const char* end, std::uint64_t& high) {
  std::uint64_t w;
  while (end - p >= 8 && (w = load_word({p, 8}, 0), !may_hold_markup(w))) {
    high |= w;
    p += 8;
  }
  for (; p < end && !kMarkup[static_cast<unsigned char>(*p)]; ++p)
    high |= static_cast<unsigned char>(*p);
  return p;
}

struct Group {
  bool skipped = false;
  long long fallback_chars = 1;  // \uc: characters that follow each \u word for older readers
};

// Lookahead an item may need past its first byte, but for runs of letters and digits: a group's
// destination name, "\\'hh" and two characters after it, a UTF-8 sequence.
constexpr std::size_t kItemMargin = 64;

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

struct RtfExtractor::State {
  std::string out;
  Group group;               // the innermost open group, or the state outside every group
  std::vector<Group> outer;  // the groups around it, outermost first
  // Escaped bytes become characters at once, so that they and the \u characters make one UTF-8
  // text: by the declared single-byte code page, else by windows-1251 as for undeclared files.
  std::optional<ByteTable> code_page = code_page_table(1251);
  bool code_page_read = false;
  // Characters still to pass over after a \u word: its stand-ins for readers without Unicode.
  long long fallback_left = 0;
  // Whether a byte above 0x7F went to the text as it was (from plain text or an escape): only
  // then can the text be other than valid UTF-8, which the \u words always give.
  bool copied_high_bytes = false;

  // Reads the items of [p, end) and writes their text at `w`; returns where it stopped.
  const char* scan(const char* p, const char* end, bool last, char*& w);
};

RtfExtractor::RtfExtractor(std::size_t size_hint) : state_(std::make_unique<State>()) {
  state_->out.reserve(size_hint / 2);
}
RtfExtractor::~RtfExtractor() = default;

std::size_t RtfExtractor::feed(std::string_view src, bool last) {
  State& st = *state_;
  const std::size_t had = st.out.size();
  std::size_t taken = 0;
  // No item gives more bytes than it takes, so the piece's size is room enough.
  st.out.resize_and_overwrite(had + src.size(), [&](char* buf, std::size_t) {
    char* w = buf + had;
    taken = static_cast<std::size_t>(st.scan(src.data(), src.data() + src.size(), last, w) -
                                     src.data());
    return static_cast<std::size_t>(w - buf);
  });
  return taken;
}

const char* RtfExtractor::State::scan(const char* p, const char* end, bool last, char*& w) {
  while (p < end) {
    // An item near the end of a piece waits for the next piece, unless there is none.
    if (!last && static_cast<std::size_t>(end - p) < kItemMargin) break;
    const char c = *p;
    if (c == '\\' && fallback_left == 0 && group.fallback_chars == 1 && !group.skipped &&
        end - p >= 8) {
      // The commonest item of a non-Latin text, "\\uNNNN?": four digits and a 7-bit stand-in,
      // read from eight bytes at once.
      std::uint64_t b;
      std::memcpy(&b, p, sizeof b);
      const std::uint64_t t = b ^ 0x3030303030303030ull;
      const std::uint64_t not_digit =
          (t & 0xF0F0F0F0F0F0F0F0ull) |
          (((t & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0x1010101010101010ull);
      const auto stand_in = static_cast<unsigned char>(b >> 48);
      if ((b & 0xFFFF) == 0x755C && (not_digit & 0x0000FFFFFFFF0000ull) == 0 &&
          (not_digit & 0x00FF000000000000ull) != 0 && stand_in < 0x80 && stand_in != ' ' &&
          !kMarkup[stand_in] && !is_continuation(static_cast<char>(b >> 56))) {
        const auto digit = [t](int k) { return static_cast<char32_t>((t >> (8 * k)) & 0xFF); };
        w += write_utf8(w, digit(2) * 1000 + digit(3) * 100 + digit(4) * 10 + digit(5));
        p += 7;
        continue;
      }
    }
    if (c == '\n' || c == '\r') {
      ++p;
      continue;
    }
    if (c == '{') {
      ++p;
      fallback_left = 0;
      outer.push_back(group);
      group.skipped = group.skipped || opens_skipped_group({p, static_cast<std::size_t>(end - p)});
      continue;
    }
    if (c == '}') {
      ++p;
      fallback_left = 0;
      if (!outer.empty()) {
        group = outer.back();
        outer.pop_back();
      }
      continue;
    }
    if (c != '\\') {
      if (fallback_left == 0) {
        // Plain text up to the next markup character goes over whole (a piece's end splits it,
        // which changes nothing).
        std::uint64_t high = static_cast<unsigned char>(*p);
        const char* run_end = plain_run_end(p + 1, end, high);
        if (!group.skipped) {
          std::memcpy(w, p, static_cast<std::size_t>(run_end - p));
          w += run_end - p;
          copied_high_bytes = copied_high_bytes || (high & kByteHighs) != 0;
        }
        p = run_end;
      } else {
        // A whole character (all bytes of a UTF-8 sequence) is one stand-in.
        ++p;
        while (p < end && is_continuation(*p)) ++p;
        --fallback_left;
      }
      continue;
    }
    // A control item.
    if (p + 1 >= end) {
      p = end;
      break;
    }
    const char next = p[1];
    const bool stand_in = fallback_left > 0 && next != '\n' && next != '\r';
    if (stand_in) --fallback_left;
    const bool emit = !group.skipped && !stand_in;
    if (is_letter(next)) {
      // A control word must be read whole, with the byte after it: one that runs to the end of
      // the piece waits for the next.
      if (next == 'u' && p + 2 < end && is_digit(p[2])) {
        // \uN, the word behind nearly every character of a non-Latin text: read on the spot.
        const char* q = p + 2;
        long long value = 0;
        for (; q < end && is_digit(*q); ++q) {
          if (value < 100000000000LL) value = value * 10 + (*q - '0');
        }
        if (!last && end - q < 2) {
          if (stand_in) ++fallback_left;
          break;
        }
        if (q < end && *q == ' ') ++q;
        p = q;
        if (!emit) continue;
        if (value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
          w += write_utf8(w, static_cast<char32_t>(value));
        fallback_left = group.fallback_chars;
        // The usual single stand-in, a 7-bit character, is passed over here.
        if (fallback_left == 1 && end - p >= 2 && !kMarkup[static_cast<unsigned char>(p[0])] &&
            static_cast<unsigned char>(p[0]) < 0x80 && !is_continuation(p[1])) {
          ++p;
          fallback_left = 0;
        }
        continue;
      }
      const ControlWord cw = read_control_word(p + 1, end);
      if (!last && end - cw.end < 2) {
        if (stand_in) ++fallback_left;
        break;
      }
      p = cw.end < end && *cw.end == ' ' ? cw.end + 1 : cw.end;
      if (cw.word == "uc" && cw.has_param) {
        group.fallback_chars = cw.param < 0 ? 0 : cw.param;
      } else if (cw.word == "ansicpg" && cw.has_param && !code_page_read) {
        code_page_read = true;
        if (auto table = code_page_table(cw.param)) code_page = table;
      } else if (emit && cw.word == "u") {
        if (!cw.has_param) continue;
        // Writers give code points above 32767 as negative signed 16-bit values.
        const long long n = cw.param < 0 ? cw.param + 65536 : cw.param;
        if (n >= 0 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF))
          w += write_utf8(w, static_cast<char32_t>(n));
        fallback_left = group.fallback_chars;
      } else if (emit) {
        w += write_word(cw.word, w);
      }
      continue;
    }
    p += 2;
    if (next == '\n' || next == '\r' || next == '*') continue;
    if (next == '\\' || next == '{' || next == '}') {
      if (emit) *w++ = next;
    } else if (next == '\'') {
      const int hi = p < end ? hex_value(p[0]) : -1;
      const int lo = p + 1 < end ? hex_value(p[1]) : -1;
      if (hi >= 0 && lo >= 0 && emit) {
        const int byte = hi * 16 + lo;
        if (byte >= 0x80 && code_page) {
          w += write_utf8(w, (*code_page)[byte - 0x80]);
        } else {
          *w++ = static_cast<char>(byte);
          copied_high_bytes = copied_high_bytes || byte >= 0x80;
        }
      }
      // Two characters, not two bytes: half a character left behind would make the output
      // invalid UTF-8 and turn the whole document into windows-1251.
      for (int k = 0; k < 2 && p < end; ++k) {
        if (static_cast<unsigned char>(*p) < 0x80) {
          ++p;
        } else {
          std::size_t pos = 0;
          next_code_point({p, static_cast<std::size_t>(end - p)}, pos);
          p += pos;
        }
      }
    } else if (emit) {
      // Control symbols: a non-breaking space reads as a space, a non-breaking hyphen as a
      // hyphen; an optional hyphen, like any other symbol, gives nothing.
      if (next == '~') *w++ = ' ';
      if (next == '_') *w++ = '-';
    }
  }
  return p;
}

std::string RtfExtractor::finish() {
  if (!state_->copied_high_bytes) return decode_valid_utf8(std::move(state_->out));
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
// Thirty-two bytes at a time; only where one of them may be above 0x7E or below a space (a line
// end, most often) are they looked at one by one.
bool plain_ascii(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) {
    std::uint64_t marks = 0;
    for (std::size_t k = 0; k < 32; k += 8) {
      const std::uint64_t w = load_word(bytes, i + k);
      const std::uint64_t del = w ^ (0x7F * kByteOnes);
      marks |= w | ((w - 0x20 * kByteOnes) & ~w) | ((del - kByteOnes) & ~del);
    }
    if ((marks & kByteHighs) != 0 && !plain_ascii_bytes(bytes.substr(i, 32))) return false;
  }
  return plain_ascii_bytes(bytes.substr(i));
}

// Reads the file through `each(buffer, fresh, last)`, where `fresh` is the part of the buffer
// just read, until the end or until `each` gives nullopt; false on a read error.
template <class Each>
bool read_in_pieces(std::FILE* file, Each each) {
  constexpr std::size_t kPiece = 1 << 20;
  std::string buffer;
  std::size_t taken = 0;  // of the buffer's front, by the last call
  bool last = false;
  while (!last) {
    buffer.erase(0, taken);
    const std::size_t have = buffer.size();
    std::size_t n = 0;
    buffer.resize_and_overwrite(have + kPiece, [&](char* data, std::size_t) {
      n = std::fread(data + have, 1, kPiece, file);
      return have + n;
    });
    if (std::ferror(file)) return false;
    last = n < kPiece && std::feof(file);
    const std::string_view all(buffer);
    const std::optional<std::size_t> took = each(all, all.substr(have), last);
    if (!took) return true;
    taken = *took;
  }
  return true;
}

}  // namespace

Result<DocBlocks> parse_rtf_file(const std::filesystem::path& path,
                                 const std::string& default_title) {
  File file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return read_error();
  // RTF writers put out 7-bit text, which decodes to itself: such a file is read in pieces, each
  // checked before its text is pulled out, and never held whole. Anything else is decoded whole
  // first, as any text file is.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::optional<RtfExtractor> extractor(std::in_place, ec ? 0 : static_cast<std::size_t>(size));
  bool ascii = true;
  if (!read_in_pieces(file.get(),
                      [&](std::string_view buffer, std::string_view fresh,
                          bool last) -> std::optional<std::size_t> {
                        ascii = plain_ascii(fresh);
                        if (!ascii) return std::nullopt;
                        return extractor->feed(buffer, last);
                      }))
    return read_error();
  if (ascii) return parse_plain_text(extractor->finish(), default_title);
  extractor.reset();
  file.reset();
  ZELT_TRY(std::string text, read_text_file(path));
  std::string plain = extract_rtf_text(text);
  std::string().swap(text);
  return parse_plain_text(std::move(plain), default_title);
}

DocBlocks parse_rtf(std::string_view text, const std::string& default_title) {
  return parse_plain_text(extract_rtf_text(text), default_title);
}

}  // namespace zelt
