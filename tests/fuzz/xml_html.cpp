// Fuzzes the XML pull reader and the web-page and FictionBook readers built on it: no input may
// crash them, hang them or break the invariants their callers rely on.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parse/decode.hpp"
#include "parse/fb2_reader.hpp"
#include "parse/html_reader.hpp"
#include "parse/xml_reader.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void read_all(std::string_view input, zelt::xml::ReaderOptions options) {
  zelt::xml::Reader reader(input, options);
  std::size_t open = 0;
  // Every event but the last consumes input, so there are never more events than bytes + 1.
  for (std::size_t events = 0;; ++events) {
    check(events <= input.size() + 1);
    zelt::xml::Event e = reader.next();
    switch (e.kind) {
      case zelt::xml::EventKind::Start:
        check(!e.name.empty());
        ++open;
        for (const auto& a : reader.attributes()) (void)reader.attribute(a.name);
        break;
      case zelt::xml::EventKind::End:
        check(open > 0);
        --open;
        break;
      case zelt::xml::EventKind::Empty:
        break;
      case zelt::xml::EventKind::Text:
        check(!e.text.empty());
        break;
      case zelt::xml::EventKind::Error:
        if (e.text == "mismatched end tag") --open;
        break;
      case zelt::xml::EventKind::Eof:
        check(reader.next().kind == zelt::xml::EventKind::Eof);
        return;
    }
    check(reader.depth() == open);
  }
}

template <class Blocks>
void check_blocks(const Blocks& r) {
  for (const zelt::Block& b : r.blocks) check(!b.text.empty());
  for (const zelt::BlockTocEntry& t : r.toc) {
    check(t.block < r.blocks.size());
    check(t.level >= 1 && t.level <= 6);
    check(!t.title.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zelt::xml::ReaderOptions plain;
  read_all(bytes, plain);
  zelt::xml::ReaderOptions html;
  html.trim_text = false;
  html.html_void_elements = true;
  html.html_entities = true;
  read_all(bytes, html);

  std::string text = zelt::decode_text(bytes);
  check_blocks(zelt::parse_html_blocks(text));
  zelt::DocBlocks fb2 = zelt::parse_fb2(text, "default");
  check(!fb2.title.empty());
  check_blocks(fb2);
  return 0;
}
