// Fuzzes the strict JSON reader and the writer: no input may crash them, every refusal carries
// a position, and whatever is accepted writes out and reads back to the same value. The service
// reply readers built on it run on every input too.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/server_doc.hpp"
#include "parse/content.hpp"
#include "tts/voices.hpp"
#include "util/json.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A voice reply the reader accepts is strict JSON, and the voices it gives write out and read
// back as the same list.
void check_voices_reply(std::string_view text, bool strict_json) {
  auto voices = zelt::read_voices_reply(text);
  if (!voices) return;
  check(strict_json);
  zelt::OrderedJson reply;
  reply["voices"] = zelt::voices_to_json(*voices);
  auto back = zelt::read_voices_reply(zelt::to_compact_json(reply));
  check(back.has_value() && *back == *voices);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_voices_reply(text, zelt::parse_json_strict(text).has_value());
  if (auto r = zelt::read_doc_route_reply(text); !r)
    check(r.error().find(" at line ") != std::string::npos);
  if (auto r = zelt::read_docs_reply(text); !r)
    check(r.error().find(" at line ") != std::string::npos);
  const bool content_read = zelt::read_doc_content(text).has_value();
  auto sorted = zelt::parse_json_strict(text);
  // The content-file reader is as strict as the JSON reader: text the JSON reader refuses is
  // never a content file.
  if (!sorted) check(!content_read);
  auto ordered = zelt::parse_json_strict_ordered(text);
  check(sorted.has_value() == ordered.has_value());
  if (!ordered) {
    check(ordered.error() == sorted.error());
    check(ordered.error().find(" at line ") != std::string::npos);
    return 0;
  }
  const std::string pretty = zelt::to_pretty_json(*ordered);
  auto back = zelt::parse_json_strict_ordered(pretty);
  check(back.has_value());
  check(zelt::to_compact_json(*back) == zelt::to_compact_json(*ordered));
  auto compact_back = zelt::parse_json_strict(zelt::to_compact_json(*sorted));
  check(compact_back.has_value() && *compact_back == *sorted);
  return 0;
}
