#include "support/pdf_writer.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace zelt::test {

namespace {

constexpr unsigned char kPasswordPad[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
constexpr std::string_view kFileId = "0123456789abcdef";

std::string md5(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr)) {
    throw std::runtime_error("MD5 unavailable");
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string rc4(std::string_view key, std::string_view data) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::string out(data);
  for (std::size_t k = 0, i = 0, j = 0; k < out.size(); ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[k] = static_cast<char>(out[k] ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

std::string padded(std::string_view password) {
  std::string out(password.substr(0, 32));
  out.append(reinterpret_cast<const char*>(kPasswordPad), 32 - out.size());
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Concatenates the stream forms of its arguments (g++ 12 has no std::format).
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// Points the cross-reference entry of object `number` elsewhere: to the data of stream `into`,
// or, when `into` is `number`, a few bytes after the object's start. Same width, so nothing
// else moves.
void misplace_entry(std::string& pdf, int number, int into) {
  std::size_t at = pdf.find(cat("\n", into, " 0 obj\n")) + 1;
  at = into == number ? at + 3 : pdf.find("stream\n", at) + 7;
  const std::size_t table = pdf.find('\n', pdf.rfind("\nxref\n") + 6) + 1;
  char entry[16];
  std::snprintf(entry, sizeof entry, "%010zu", at);
  pdf.replace(table + 20 * static_cast<std::size_t>(number), 10, entry);
}

}  // namespace

int PdfWriter::reserve() {
  return next_++;
}

int PdfWriter::add(std::string body) {
  int n = reserve();
  set(n, std::move(body));
  return n;
}

void PdfWriter::set(int number, std::string body) {
  objects_[number] = std::move(body);
}

int PdfWriter::add_stream(std::string_view dict_entries, std::string_view data, int length_error) {
  int n = reserve();
  set_stream(n, dict_entries, data, length_error);
  return n;
}

void PdfWriter::set_stream(int number, std::string_view dict_entries, std::string_view data,
                           int length_error) {
  std::string bytes = file_key_.empty() ? std::string(data) : rc4(object_key(number), data);
  set(number, cat("<< ", dict_entries, " /Length ", static_cast<long>(bytes.size()) + length_error,
                  " >>\nstream\n", bytes, "\nendstream"));
}

std::string PdfWriter::string_object(int number, std::string_view bytes) const {
  return "<" + hex(file_key_.empty() ? std::string(bytes) : rc4(object_key(number), bytes)) + ">";
}

std::string PdfWriter::object_key(int number) const {
  std::string seed = file_key_;
  seed += static_cast<char>(number & 0xFF);
  seed += static_cast<char>((number >> 8) & 0xFF);
  seed += static_cast<char>((number >> 16) & 0xFF);
  seed += std::string("\0\0", 2);  // generation 0
  return md5(seed).substr(0, file_key_.size() + 5);
}

void PdfWriter::encrypt(std::string_view user_password) {
  const std::int32_t permissions = -4;
  std::string owner = rc4(md5(padded("owner")).substr(0, 5), padded(user_password));
  std::string seed = padded(user_password) + owner;
  for (int i = 0; i < 4; ++i) seed += static_cast<char>((permissions >> (8 * i)) & 0xFF);
  seed += kFileId;
  file_key_ = md5(seed).substr(0, 5);
  std::string user =
      rc4(file_key_, std::string_view(reinterpret_cast<const char*>(kPasswordPad), 32));
  encrypt_dict_ = cat("<< /Filter /Standard /V 1 /R 2 /O <", hex(owner), "> /U <", hex(user),
                      "> /P ", permissions, " >>");
}

std::string PdfWriter::finish(int root, std::string_view trailer_extra) {
  std::string trailer =
      cat("/Root ", root, " 0 R /ID [<", hex(kFileId), "> <", hex(kFileId), ">] ", trailer_extra);
  if (!encrypt_dict_.empty()) {
    int n = add(encrypt_dict_);  // the encryption dictionary itself is never encrypted
    trailer += cat(" /Encrypt ", n, " 0 R");
  }
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets(next_, 0);
  for (auto& [number, body] : objects_) {
    offsets[number] = out.size();
    out += cat(number, " 0 obj\n", body, "\nendobj\n");
  }
  std::size_t xref = out.size();
  out += cat("xref\n0 ", next_, "\n0000000000 65535 f \n");
  for (int n = 1; n < next_; ++n) {
    // Reserved numbers never set are written as free entries.
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[n]);
    out += offsets[n] ? entry : "0000000000 65535 f \n";
  }
  out += cat("trailer\n<< /Size ", next_, " ", trailer, " >>\nstartxref\n", xref, "\n%%EOF\n");
  return out;
}

std::string show_text(std::string_view font, double size, std::string_view matrix,
                      std::string_view pdf_string) {
  return cat("BT ", font, " ", size, " Tf ", matrix, " Tm ", pdf_string, " Tj ET\n");
}

std::string simple_pdf(const std::vector<PdfPageSpec>& pages, const SimplePdfOptions& options) {
  PdfWriter w;
  if (options.encrypted) w.encrypt(options.user_password);
  // A simple font of WinAnsi codes 32..last.
  const auto win_ansi_font = [](std::string_view base_font, int last, std::string_view widths) {
    return cat("<< /Type /Font /Subtype /Type1 /BaseFont /", base_font, " /FirstChar 32 /LastChar ",
               last, " /Widths [", widths, "] /Encoding /WinAnsiEncoding >>");
  };
  // One width for every code, as a typewriter font has.
  const auto one_width = [](int last, std::string_view width) {
    std::string out;
    for (int c = 32; c <= last; ++c) out += cat(" ", width);
    return out;
  };
  const std::string widths = one_width(129, "500");
  int helvetica = w.add(win_ansi_font("Helvetica", 129, widths));
  int glyph_a = w.add_stream("", "60 0 0 0 50 70 d1 0 0 50 70 re f");
  int type3 = w.add(
      cat("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
          "/CharProcs << /a ",
          glyph_a,
          " 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
          "/FirstChar 97 /LastChar 97 /Widths [60] /Resources << >> >>"));
  int to_unicode = w.add_stream("",
                                "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                                "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 "
                                ">> def\n/CMapName /Test-UCS def\n/CMapType 2 def\n"
                                "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                                "2 beginbfchar\n<80> <00660069>\n<81> <F0B7>\nendbfchar\n"
                                "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend");
  int mapped =
      w.add(cat("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 129 "
                "/Widths [",
                widths, "] /ToUnicode ", to_unicode, " 0 R >>"));
  int cid_unicode =
      w.add_stream("",
                   "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                   "/CMapName /Test-CID-UCS def\n/CMapType 2 def\n"
                   "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                   "2 beginbfchar\n<0001> <0041>\n<0002> <0042>\nendbfchar\n"
                   "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend");
  int cid_font = w.add(
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestCID /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor "
      "/FontName /TestCID /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
      "/Descent -200 /CapHeight 700 /StemV 80 >> /DW 1000 /W [1 [600 700]] >>");
  int composite =
      w.add(cat("<< /Type /Font /Subtype /Type0 /BaseFont /TestCID /Encoding /Identity-H "
                "/DescendantFonts [",
                cid_font, " 0 R] /ToUnicode ", cid_unicode, " 0 R >>"));
  // Proportional widths, about those of Helvetica (the fonts above give every glyph one width,
  // as a typewriter font does).
  const auto proportional_widths = [](int extra) {
    std::string out;
    for (char c = 32; c <= 126; ++c) {
      const std::string_view narrow = " il.,:;'|!";
      const std::string_view slim = "fjrt()[]-";
      const std::string_view wide = "mwMW@";
      const int width = narrow.find(c) != std::string_view::npos ? 278
                        : slim.find(c) != std::string_view::npos ? 333
                        : wide.find(c) != std::string_view::npos ? 833
                        : (c >= 'A' && c <= 'Z')                 ? 667
                                                                 : 556;
      out += cat(" ", width + extra);
    }
    return out;
  };
  int bold = w.add(win_ansi_font("Helvetica-Bold", 126, proportional_widths(22)));
  int roman = w.add(win_ansi_font("Helvetica", 126, proportional_widths(0)));
  int courier = w.add(win_ansi_font("Courier", 126, one_width(126, "600")));
  int serif_bold = w.add(win_ansi_font("Times-Bold", 126, proportional_widths(0)));
  int tree = w.reserve();
  // The /Pages node each page goes under: the root, or nodes of kids_per_node pages.
  std::vector<int> nodes;
  const std::size_t per_node = options.kids_per_node > 0 ? options.kids_per_node : pages.size();
  for (std::size_t i = 0; options.kids_per_node > 0 && i < pages.size(); i += per_node) {
    nodes.push_back(w.reserve());
  }
  std::vector<std::string> kids(std::max<std::size_t>(nodes.size(), 1));
  std::vector<std::pair<int, int>> misplaced;  // content object, where its entry points
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PdfPageSpec& page = pages[i];
    const int parent = nodes.empty() ? tree : nodes[i / per_node];
    int content = 0;
    switch (page.damage) {
      case PageDamage::garbage_flate:
        content =
            w.add_stream("/Filter /FlateDecode", "\x01\xff garbage, not deflated " + page.content);
        break;
      case PageDamage::missing_contents:
        content = w.reserve();  // never set: written as a free entry
        break;
      case PageDamage::broken_operators: {
        std::string broken = page.content;
        for (std::size_t at = 0; (at = broken.find(" Tf ", at)) != std::string::npos; at += 4) {
          broken.replace(at, 4, " Tq ");
        }
        content = w.add_stream("", broken);
        break;
      }
      case PageDamage::short_length:
        content = w.add_stream("", page.content, -static_cast<int>(page.content.size() / 2));
        break;
      case PageDamage::long_length:
        content = w.add_stream("", page.content, 40);  // past "endstream endobj", into the page
        break;
      case PageDamage::entry_in_stream: {
        // Bytes like those of a compressed stream, which the parser trips over.
        const int binary = w.add_stream("", "\x96\x7c}\xbc\xf3) <\x1f\xf2\x57\xb7> ]\x02\x7d");
        content = w.add_stream("", page.content);
        misplaced.emplace_back(content, binary);
        break;
      }
      case PageDamage::entry_off:
        content = w.add_stream("", page.content);
        misplaced.emplace_back(content, content);
        break;
      case PageDamage::none:
      case PageDamage::missing_font:
      case PageDamage::not_a_dictionary:
      case PageDamage::kids_loop:
      case PageDamage::kids_loop_to_root:
      case PageDamage::contents_a_font:
        content = w.add_stream("", page.content);
        break;
    }
    if (page.damage == PageDamage::contents_a_font) content = helvetica;
    std::string rotate = page.rotate ? cat(" /Rotate ", page.rotate) : "";
    std::string dict = cat("<< /Type /Page /Parent ", parent, " 0 R /MediaBox [", page.media_box,
                           "]", rotate, " /Resources << /Font << /F1 ",
                           page.damage == PageDamage::missing_font ? w.reserve() : helvetica,
                           " 0 R /F2 ", type3, " 0 R /F3 ", mapped, " 0 R /F4 ", composite,
                           " 0 R /F5 ", bold, " 0 R /F6 ", roman, " 0 R /F7 ", courier, " 0 R /F8 ",
                           serif_bold, " 0 R >> >> /Contents ", content, " 0 R >>");
    int n = w.add(page.damage == PageDamage::not_a_dictionary ? "[" + dict + "]" : dict);
    kids[nodes.empty() ? 0 : i / per_node] +=
        cat(page.damage == PageDamage::kids_loop           ? parent
            : page.damage == PageDamage::kids_loop_to_root ? tree
                                                           : n,
            " 0 R ");
  }
  std::string root_kids = nodes.empty() ? kids[0] : "";
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const std::size_t count = std::min(per_node, pages.size() - k * per_node);
    w.set(nodes[k], cat("<< /Type /Pages /Parent ", tree, " 0 R /Kids [", kids[k], "] /Count ",
                        count, " >>"));
    root_kids += cat(nodes[k], " 0 R ");
  }
  w.set(tree, cat("<< /Type /Pages /Kids [", root_kids, "] /Count ", pages.size(), " >>"));
  int catalog = w.add(cat("<< /Type /Catalog /Pages ", tree, " 0 R >>"));
  std::string trailer;
  if (!options.info.empty() || !options.title.empty()) {
    int info = w.reserve();
    std::string title =
        options.title.empty() ? "" : " /Title " + w.string_object(info, options.title);
    w.set(info, "<< " + options.info + title + " >>");
    trailer = cat("/Info ", info, " 0 R");
  }
  std::string pdf = w.finish(catalog, trailer);
  for (const auto& [number, into] : misplaced) misplace_entry(pdf, number, into);
  return pdf;
}

std::string with_missing_page(std::string pdf, int index) {
  std::size_t at = pdf.find("/Kids [") + 7;
  for (int i = 0; i < index; ++i) at = pdf.find(" 0 R ", at) + 5;
  const std::size_t end = pdf.find(" 0 R", at);
  pdf.replace(at, end - at, std::string(end - at, '9'));
  return pdf;
}

}  // namespace zelt::test
