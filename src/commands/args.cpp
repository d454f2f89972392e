#include "commands/args.hpp"

namespace zelt {
namespace {

// "invalid value: integer `-1`, expected u32" for an integer out of range, else the reader's
// invalid-type text.
std::string integer_fault(const Json& v, std::string_view expected) {
  if (v.is_number_integer())
    return "invalid value: integer `" + v.dump() + "`, expected " + std::string(expected);
  return json_invalid_type(v, expected);
}

}  // namespace

std::string invalid_arg_message(std::string_view command, std::string_view key,
                                std::string_view detail) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += detail;
  return out;
}

Result<std::string> ArgTraits<std::string>::read(const Json& v) {
  if (!v.is_string()) return fail(json_invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::optional<std::string>> ArgTraits<std::optional<std::string>>::read(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return fail(json_invalid_type(v, "a string or null"));
  return std::optional<std::string>(v.get<std::string>());
}

Result<bool> ArgTraits<bool>::read(const Json& v) {
  if (!v.is_boolean()) return fail(json_invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint32_t> ArgTraits<std::uint32_t>::read(const Json& v) {
  if (auto n = json_u32(v)) return *n;
  return fail(integer_fault(v, "u32"));
}

Result<std::int64_t> ArgTraits<std::int64_t>::read(const Json& v) {
  if (auto n = json_i64(v)) return *n;
  return fail(integer_fault(v, "i64"));
}

Result<double> ArgTraits<double>::read(const Json& v) {
  if (!v.is_number()) return fail(json_invalid_type(v, "f64"));
  return v.get<double>();
}

}  // namespace zelt
