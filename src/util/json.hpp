#pragma once
// Strict JSON reading over nlohmann-json's SAX interface, and the one JSON file writer.
//
// The strict reader refuses what nlohmann's own parser lets through: a UTF-8 byte-order mark,
// a key given twice in one object, anything but white space after the value, and nesting deeper
// than 128 levels (so that no later recursive walk can run out of stack). Its messages have the
// form "<description> at line <L> column <C>", e.g. "EOF while parsing a value at line 1
// column 0" for empty input and "expected value at line 1 column 1" for "<html>". Lines count
// from 1; the column is the byte count into the line up to and including the byte at which the
// fault was found (0 when the input ends right after a line break, or is empty).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace zelt {

using Json = nlohmann::json;                 // object members sorted by key
using OrderedJson = nlohmann::ordered_json;  // records: members in field order

// One JSON value with only white space (space, tab, line feed, carriage return) around it.
// Numbers with a fraction or an exponent are floats; other numbers are integers when they fit
// 64 bits (unsigned when not negative), else floats.
Result<Json> parse_json_strict(std::string_view text);
Result<OrderedJson> parse_json_strict_ordered(std::string_view text);

// Integer widths: a JSON integer (no fraction, no exponent) within range, else none.
std::optional<std::uint8_t> json_u8(const Json& v);
std::optional<std::uint32_t> json_u32(const Json& v);
std::optional<std::uint64_t> json_u64(const Json& v);
std::optional<std::int64_t> json_i64(const Json& v);
std::optional<std::uint8_t> json_u8(const OrderedJson& v);
std::optional<std::uint32_t> json_u32(const OrderedJson& v);
std::optional<std::uint64_t> json_u64(const OrderedJson& v);
std::optional<std::int64_t> json_i64(const OrderedJson& v);

// Fault texts for record readers, worded like the parser's own:
//   json_invalid_type(Json("400"), "u64") -> invalid type: string "400", expected u64
//   json_invalid_type(Json(nullptr), "struct Settings") -> invalid type: null, expected struct
//   Settings
//   json_missing_field("id") -> missing field `id`
//   json_duplicate_field("id") -> duplicate field `id`
//   json_invalid_length(18, "struct Settings with 17 elements") -> invalid length 18, expected
//   struct Settings with 17 elements
std::string json_invalid_type(const Json& found, std::string_view expected);
std::string json_invalid_type(const OrderedJson& found, std::string_view expected);
std::string json_missing_field(std::string_view field);
std::string json_duplicate_field(std::string_view field);
std::string json_invalid_length(std::size_t length, std::string_view expected);
// " at line L column C" just past the last byte of text that is not white space: where a record
// reader reports a fault it found after the text parsed as JSON ("{}" -> " at line 1 column 2").
std::string json_end_position(std::string_view text);

// Pretty text with a two-space indent, no trailing line break, non-ASCII unescaped; "{}" and
// "[]" for empty containers. Only '"', '\\' and control characters are escaped (\u with
// lower-case hex for those without a short escape). Floats take the shortest form that reads
// back to the same number, always with a fraction or an exponent (1.0, 0.5, 1e300); non-finite
// floats are written as null. Invalid UTF-8 in strings is replaced by U+FFFD rather than thrown
// on. Members come out in the value's own order: OrderedJson keeps insertion (field) order, Json
// ascending byte order, so JSON object values nested in a record should be built from a Json.
std::string to_pretty_json(const OrderedJson& value);
std::string to_pretty_json(const Json& value);
// Appends one string value as the writers write it (quoted, escaped, invalid UTF-8 replaced):
// for replies written piece by piece without building a value first.
void append_json_string(std::string& out, std::string_view text);
// Compact text for command replies: the same, with no white space between tokens.
std::string to_compact_json(const OrderedJson& value);
std::string to_compact_json(const Json& value);

// "settings.json" -> "settings.json.tmp"; "a.b.json" -> "a.b.json.tmp"; "state" ->
// "state.json.tmp"; ".hidden" -> ".hidden.json.tmp". A path without a file name is returned
// unchanged.
std::filesystem::path with_json_tmp_extension(const std::filesystem::path& target);

// Writes the value whole to a temporary sibling (with_json_tmp_extension), flushes it and
// renames it over the target, so that a reader never sees a half-written file; a flush that
// fails (EIO, ENOSPC) fails the write with the target left as it was. After a power
// loss the target holds either its old or its new content; whatever stands at the temporary name
// (a file left by a failed or interrupted write, a link) is removed, never written through, by the
// next write, and never replaces the target on its own. Missing parent folders are created with
// mode 0700 and the file gets mode 0600: the data directory holds a bearer token and the user's
// documents.
//
// Writers of the same temporary path in this process take turns (a per-path lock), so two
// threads saving one file never interleave their bytes in the temporary file. Separate
// processes writing one file are not coordinated.
//
// Callers may ignore the result (stored-record writes report nothing to the page); the error
// text names the step and the file that failed.
Status write_json_file(const std::filesystem::path& target, const OrderedJson& value);
// The same for a value already turned into its pretty text (to_pretty_json).
Status write_json_text(const std::filesystem::path& target, const std::string& pretty_text);
Status write_json_file(const std::filesystem::path& target, const Json& value);

// JSON text on its way into a file: a producer appends to `text` and calls spill_json_text
// between records, so a large document never sits in memory whole.
struct JsonTextSink {
  std::string text;
  int fd = -1;
  Status status;  // the first write failure; nothing more is written after it
};

// Hands the text to the file once it holds a block (64 KiB) or more, and empties it.
void spill_json_text(JsonTextSink& sink);

// write_json_file for text that `produce` writes piece by piece: the same temporary file,
// lock, modes, flush and rename, and the same failures. An exception from `produce` leaves no
// temporary file behind and goes on to the caller.
Status write_json_file_with(const std::filesystem::path& target,
                            const std::function<void(JsonTextSink&)>& produce);

// A file written whole to its temporary sibling and flushed, not yet renamed over its target:
// a save of several files writes every one this far before it renames any, so that a failure
// changes none of them. Holds the writers' turn on its temporary file until it is renamed or
// dropped; dropping it removes the temporary file.
class PendingJsonFile {
 public:
  struct Held;
  explicit PendingJsonFile(std::unique_ptr<Held> held);
  PendingJsonFile(PendingJsonFile&&) noexcept;
  PendingJsonFile& operator=(PendingJsonFile&&) noexcept;
  ~PendingJsonFile();

  const std::filesystem::path& target() const;
  // Renames the temporary file over the target; the system's message on failure (the temporary
  // file is then removed when this is dropped).
  Status commit();

 private:
  std::unique_ptr<Held> held_;
};

// The first half of write_json_file_with: the same temporary file, modes and flush, with the
// same failures.
Result<PendingJsonFile> write_pending_json_file(const std::filesystem::path& target,
                                                const std::function<void(JsonTextSink&)>& produce);
// The same for a value already turned into its pretty text.
Result<PendingJsonFile> write_pending_json_text(const std::filesystem::path& target,
                                                const std::string& pretty_text);

}  // namespace zelt
