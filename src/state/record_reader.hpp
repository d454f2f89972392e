#pragma once
// Reading stored records field by field: missing keys keep the record's defaults, unknown keys are
// skipped, a value of the wrong type fails the whole reading. Duplicate keys and trailing text
// are refused earlier, by the strict JSON reader.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace zelt::record {

struct Field {
  std::string_view key;
  std::function<Status(const nlohmann::json&)> read;
};

// Object form; with accept_array also the array of values in field order (no more elements than
// fields). `record` names the expected record in faults ("struct Settings").
Status read_fields(const nlohmann::json& value, std::string_view record,
                   std::initializer_list<Field> fields, bool accept_array);

// "invalid type: <what was found>, expected <expected>" (the shared JSON fault text).
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

Status read_string(const nlohmann::json& v, std::string& out);
Status read_optional_string(const nlohmann::json& v, std::optional<std::string>& out);
Status read_bool(const nlohmann::json& v, bool& out);
Status read_f64(const nlohmann::json& v, double& out);
Status read_u8(const nlohmann::json& v, std::uint8_t& out);
Status read_u32(const nlohmann::json& v, std::uint32_t& out);
Status read_u64(const nlohmann::json& v, std::uint64_t& out);
Status read_i64(const nlohmann::json& v, std::int64_t& out);
Status read_optional_i64(const nlohmann::json& v, std::optional<std::int64_t>& out);
Status read_string_list(const nlohmann::json& v, std::vector<std::string>& out);

// A list of records read one by one; a fault names the element ("docs" + "[3].title: ...").
template <class T, class ReadOne>
Status read_list(const nlohmann::json& v, std::string_view what, ReadOne read_one,
                 std::vector<T>& out) {
  if (!v.is_array()) return fail(invalid_type(v, what));
  std::vector<T> list;
  list.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto item = read_one(v[i]);
    if (!item) return fail("[" + std::to_string(i) + "]." + item.error());
    list.push_back(std::move(*item));
  }
  out = std::move(list);
  return {};
}

}  // namespace zelt::record
