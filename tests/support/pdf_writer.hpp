#pragma once
// Writes small PDF files from raw objects, so tests control every text matrix, font width and
// page box exactly. Also used by the benchmarks (no test framework in here).

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::test {

class PdfWriter {
 public:
  // Object numbers are handed out from 1 in order.
  int reserve();
  int add(std::string body);
  void set(int number, std::string body);
  // A stream object; `dict_entries` go inside its dictionary beside /Length. The data is
  // encrypted when the file is. `length_error` is added to the /Length written (damage).
  int add_stream(std::string_view dict_entries, std::string_view data, int length_error = 0);
  void set_stream(int number, std::string_view dict_entries, std::string_view data,
                  int length_error = 0);
  // A string as a hexadecimal string object of object `number` (encrypted when the file is).
  std::string string_object(int number, std::string_view bytes) const;

  // Encrypts strings and streams with the standard security handler (revision 2, RC4 40-bit).
  // Call before adding streams or strings.
  void encrypt(std::string_view user_password);

  // The whole file: header, objects, cross-reference table and trailer (/Size, /Root, /ID and
  // /Encrypt added; `trailer_extra` goes in as well, e.g. "/Info 7 0 R").
  std::string finish(int root, std::string_view trailer_extra = "");

 private:
  std::string object_key(int number) const;

  std::map<int, std::string> objects_;
  int next_ = 1;
  std::string file_key_;  // empty when not encrypted
  std::string encrypt_dict_;
};

// Ways a page of a simple_pdf document can be damaged.
enum class PageDamage {
  none,
  garbage_flate,      // the content stream says /FlateDecode but holds bytes that do not inflate
  missing_contents,   // /Contents names an object the file does not hold
  missing_font,       // the font resource /F1 names an object the file does not hold
  broken_operators,   // "Tf" is misspelt, so no font is set and the text cannot be shown
  not_a_dictionary,   // the page tree names an array where the page dictionary belongs
  kids_loop,          // the page's entry in /Kids names the /Pages node that holds it
  kids_loop_to_root,  // the page's entry in /Kids names the root /Pages node (with kids_per_node,
                      // the node above the one that holds it)
  contents_a_font,    // /Contents names the font dictionary /F1, not a stream
  // Damage that poppler repairs, losing nothing:
  short_length,     // the content stream's /Length ends before its data does
  long_length,      // the content stream's /Length runs past "endstream" into the next object
  entry_in_stream,  // the content's cross-reference entry points into another stream's data
  entry_off,        // the content's cross-reference entry points a few bytes after the object
};

// A page of a SimplePdf document.
struct PdfPageSpec {
  std::string content;                    // content stream operators
  std::string media_box = "0 0 612 792";  // as written inside [ ]
  int rotate = 0;                         // /Rotate, left out when 0
  PageDamage damage = PageDamage::none;
};

// Fonts every page of simple_pdf can use:
//   /F1  Helvetica, every width 500 (0.5 of the size), WinAnsi codes 32..126;
//   /F2  a Type3 font with FontMatrix 0.01 whose glyph "a" is 60 wide (0.6 of the size);
//   /F3  Helvetica whose ToUnicode maps code 80 (hex) to "fi", 81 to U+F0B7 (a symbol-font
//        bullet); width 500 as well;
//   /F4  a composite font (Identity-H, two-byte codes): CID 1 is "A", 600 wide; CID 2 is "B",
//        700 wide;
//   /F5  Helvetica-Bold and /F6 Helvetica with widths that differ from glyph to glyph, as a
//        text face's do, WinAnsi codes 32..126;
//   /F7  Courier, every width 600, WinAnsi codes 32..126: a typewriter face of its own name;
//   /F8  Times-Bold with the widths of /F6: a third face, as a subsection's title has.
struct SimplePdfOptions {
  std::string info;           // entries of the information dictionary, e.g. "/Author (X)"
  std::string title;          // raw bytes of a /Title added to them (encrypted with the file)
  std::string user_password;  // encrypt when `encrypted`
  bool encrypted = false;
  int kids_per_node = 0;  // above 0: the pages go under /Pages nodes of that many, themselves
                          // under the root
};
std::string simple_pdf(const std::vector<PdfPageSpec>& pages, const SimplePdfOptions& options = {});

// A simple_pdf document damaged: its page tree's entry `index` (from 0) names an object that
// does not exist. Digits are swapped one for one, so no offset moves.
std::string with_missing_page(std::string pdf, int index);

// Text-showing content: BT, font, matrix, string, ET.
std::string show_text(std::string_view font, double size, std::string_view matrix,
                      std::string_view pdf_string);

}  // namespace zelt::test
