// The DOCX, ODT and EPUB readers on arbitrary archives. The input is written to a file (the
// readers open packages by path) and read by all three. Besides crashes and sanitizer reports it
// checks that every answer is either an error text or blocks whose text is valid UTF-8.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "parse/docx_reader.hpp"
#include "parse/epub_reader.hpp"
#include "parse/odt_reader.hpp"
#include "util/utf.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_blocks(const zelt::Result<zelt::DocBlocks>& r) {
  if (!r) {
    check(!r.error().empty());
    return;
  }
  check(zelt::is_valid_utf8(r->title) && zelt::is_valid_utf8(r->author));
  for (const zelt::Block& b : r->blocks) check(zelt::is_valid_utf8(b.text) && !b.text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/zelt-fuzz-zip-" + std::to_string(::getpid()) + ".zip";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Small limits keep a run quick and exercise the refusals.
  zelt::ZipLimits limits{.max_entry_bytes = 1 << 20, .max_total_bytes = 4 << 20};
  check_blocks(zelt::parse_docx(path, "d"));
  check_blocks(zelt::parse_odt(path, "d"));
  check_blocks(zelt::parse_epub(path, "d", limits));
  return 0;
}
