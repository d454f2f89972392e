// The layout analysis over rebuilt lines: page furniture, paragraphs, headings, the contents
// page, blocks and the title. Each input line is one PDF line: its first byte picks the page
// (1 to 8) and the size, its second the step down the page, the rest is the text. The whole
// input also goes through the information-string cleaner. Besides crashes and sanitizer reports
// it checks what the import relies on: entries point at blocks, headings have levels 1 to 4.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/info_string.hpp"
#include "pdf/layout_blocks.hpp"
#include "pdf/toc_pages.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)zelt::pdf::clean_info_string(bytes);

  zelt::pdf::PdfLayoutInput input;
  input.page_sizes = {{1, {595.0, 842.0}}, {3, {300.0, 400.0}}};
  std::uint32_t page = 1;
  double y = 0;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.size() < 2) continue;
    const auto a = static_cast<unsigned char>(line[0]);
    const auto b = static_cast<unsigned char>(line[1]);
    const std::uint32_t next_page = std::max<std::uint32_t>(page, a % 8 + 1);
    if (next_page != page) y = 0;
    page = next_page;
    y += b % 64;
    zelt::pdf::PdfLine l;
    l.text = std::string(line.substr(2));
    l.page = page;
    l.y = y;
    l.size = 6.0 + (a / 8) % 24;
    l.x_left = 40.0 + b % 7 * 10;
    l.x_right = l.x_left + 3.0 * static_cast<double>(l.text.size());
    (void)zelt::pdf::parse_leader_entry(l.text);
    (void)zelt::pdf::parse_bare_page_entry(l.text);
    input.lines.push_back(std::move(l));
  }
  for (bool skip : {true, false}) {
    auto doc = zelt::pdf::pdf_layout_blocks(input, skip, "fuzz_input");
    if (!doc) continue;
    check(!doc->blocks.empty());
    check(!doc->title.empty());
    for (const auto& entry : doc->toc) check(entry.block < doc->blocks.size());
    for (const auto& block : doc->blocks) {
      if (block.kind == zelt::BlockKind::Heading) check(block.level >= 1 && block.level <= 4);
    }
  }
  return 0;
}
