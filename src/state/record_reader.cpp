#include "state/record_reader.hpp"

#include "util/json.hpp"

namespace zelt::record {

namespace {

// "docs" + "[3].title: ..." -> "docs[3].title: ..."; "skip" + "..." -> "skip: ...".
std::string in_field(std::string_view key, const std::string& error) {
  return std::string(key) + (error.starts_with('[') ? "" : ": ") + error;
}

}  // namespace

Status read_fields(const nlohmann::json& value, std::string_view record,
                   std::initializer_list<Field> fields, bool accept_array) {
  if (value.is_object()) {
    for (const Field& field : fields) {
      auto it = value.find(std::string(field.key));
      if (it == value.end()) continue;
      if (auto ok = field.read(*it); !ok) return fail(in_field(field.key, ok.error()));
    }
    return {};
  }
  if (accept_array && value.is_array()) {
    if (value.size() > fields.size()) {
      return fail(json_invalid_length(
          value.size(),
          std::string(record) + " with " + std::to_string(fields.size()) + " elements"));
    }
    std::size_t n = 0;
    for (const Field& field : fields) {
      if (n == value.size()) break;
      if (auto ok = field.read(value[n]); !ok) return fail(in_field(field.key, ok.error()));
      ++n;
    }
    return {};
  }
  return fail(json_invalid_type(value, record));
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return json_invalid_type(value, expected);
}

Status read_string(const nlohmann::json& v, std::string& out) {
  if (!v.is_string()) return fail(json_invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

Status read_optional_string(const nlohmann::json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return fail(json_invalid_type(v, "a string or null"));
  out = v.get<std::string>();
  return {};
}

Status read_bool(const nlohmann::json& v, bool& out) {
  if (!v.is_boolean()) return fail(json_invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

Status read_f64(const nlohmann::json& v, double& out) {
  if (!v.is_number()) return fail(json_invalid_type(v, "f64"));
  out = v.get<double>();
  return {};
}

Status read_u8(const nlohmann::json& v, std::uint8_t& out) {
  auto n = json_u8(v);
  if (!n) return fail(json_invalid_type(v, "u8"));
  out = *n;
  return {};
}

Status read_u32(const nlohmann::json& v, std::uint32_t& out) {
  auto n = json_u32(v);
  if (!n) return fail(json_invalid_type(v, "u32"));
  out = *n;
  return {};
}

Status read_u64(const nlohmann::json& v, std::uint64_t& out) {
  auto n = json_u64(v);
  if (!n) return fail(json_invalid_type(v, "u64"));
  out = *n;
  return {};
}

Status read_i64(const nlohmann::json& v, std::int64_t& out) {
  auto n = json_i64(v);
  if (!n) return fail(json_invalid_type(v, "i64"));
  out = *n;
  return {};
}

Status read_optional_i64(const nlohmann::json& v, std::optional<std::int64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto n = json_i64(v);
  if (!n) return fail(json_invalid_type(v, "i64 or null"));
  out = *n;
  return {};
}

Status read_string_list(const nlohmann::json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return fail(json_invalid_type(v, "a sequence of strings"));
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return fail(json_invalid_type(item, "a string"));
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
  return {};
}

}  // namespace zelt::record
