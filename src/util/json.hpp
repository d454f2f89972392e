#pragma once
// Strict JSON reading over nlohmann-json's SAX interface, and the one JSON file writer.
//
// The strict reader refuses what nlohmann's own parser lets through: a UTF-8 byte-order mark,
// a key given twice in one object, anything but white space after the value. Its messages have
// the form "<description> at line <L> column <C>", e.g. "EOF while parsing a value at line 1
// column 0" for empty input and "expected value at line 1 column 1" for "<html>".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace zelt {

using Json = nlohmann::json;                // object members sorted by key
using OrderedJson = nlohmann::ordered_json;  // records: members in field order

Result<Json> parse_json_strict(std::string_view text);
Result<OrderedJson> parse_json_strict_ordered(std::string_view text);

// Integer widths: a JSON integer (no fraction, no exponent) within range, else none.
std::optional<std::uint8_t> json_u8(const Json& v);
std::optional<std::uint32_t> json_u32(const Json& v);
std::optional<std::uint64_t> json_u64(const Json& v);
std::optional<std::int64_t> json_i64(const Json& v);

// Pretty text with a two-space indent, no trailing line break, non-ASCII unescaped;
// invalid UTF-8 is replaced rather than thrown on.
std::string to_pretty_json(const OrderedJson& value);
std::string to_pretty_json(const Json& value);
// Compact text for command replies.
std::string to_compact_json(const OrderedJson& value);
std::string to_compact_json(const Json& value);

// "settings.json" -> "settings.json.tmp"; "state" -> "state.json.tmp".
std::filesystem::path with_json_tmp_extension(const std::filesystem::path& target);

// Writes the value whole to a temporary sibling, flushes it and renames it over the target.
// After a power loss the target holds either its old or its new content. Callers may ignore
// the result (stored-record writes report nothing to the page).
Status write_json_file(const std::filesystem::path& target, const OrderedJson& value);
Status write_json_file(const std::filesystem::path& target, const Json& value);

}  // namespace zelt
