#pragma once
// Reading one command argument by key from the page's argument object. Each argument type has an
// ArgTraits specialisation: the name the command table shows, and the reader. A failure is the
// rejection text that names the argument and the command; the body then does not run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

// The rejection of a missing or mistyped argument: it names the argument and the command.
std::string invalid_arg_message(std::string_view command, std::string_view key,
                                std::string_view detail);

template <class T>
struct ArgTraits;  // static constexpr std::string_view kind; static Result<T> read(const Json&)

template <>
struct ArgTraits<std::string> {
  static constexpr std::string_view kind = "string";
  static Result<std::string> read(const Json& v);
};

// "string or null": none when the key is missing or holds null.
template <>
struct ArgTraits<std::optional<std::string>> {
  static constexpr std::string_view kind = "string or null";
  static Result<std::optional<std::string>> read(const Json& v);
};

template <>
struct ArgTraits<bool> {
  static constexpr std::string_view kind = "boolean";
  static Result<bool> read(const Json& v);
};

template <>
struct ArgTraits<std::uint32_t> {
  static constexpr std::string_view kind = "u32";
  static Result<std::uint32_t> read(const Json& v);
};

template <>
struct ArgTraits<std::int64_t> {
  static constexpr std::string_view kind = "i64";
  static Result<std::int64_t> read(const Json& v);
};

template <>
struct ArgTraits<double> {
  static constexpr std::string_view kind = "f64";
  static Result<double> read(const Json& v);
};

// True for argument types whose missing key is not an error.
template <class T>
inline constexpr bool kArgOptional = false;
template <class T>
inline constexpr bool kArgOptional<std::optional<T>> = true;

// Reads args[key] as T; the error is the full rejection text.
template <class T>
Result<T> read_arg(const Json& args, std::string_view command, std::string_view key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end()) {
    if constexpr (kArgOptional<T>) return T{};
    return fail(invalid_arg_message(command, key, "missing required key " + std::string(key)));
  }
  auto value = ArgTraits<T>::read(*it);
  if (!value) return fail(invalid_arg_message(command, key, value.error()));
  return value;
}

}  // namespace zelt
