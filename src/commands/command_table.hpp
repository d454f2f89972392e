#pragma once
// The command table: each command is its name, its arguments (key and type, read in this order
// before the body runs) and its body. A body is a free function
//
//   Result<OrderedJson> save_progress(const CommandContext& ctx, std::string doc_id,
//                                     std::uint32_t chunk, double sec);
//
// declared in src/commands/<subsystem>.hpp; the argument types come from its parameters, the
// keys from the table line:
//
//   command("save_progress", save_progress, {"docId", "chunk", "sec"}),
//
// A body may answer Result<OrderedJson>, Result<Json>, or compact JSON text it wrote itself as
// Reply or Result<JsonText>. Parameters may be taken by value or by const reference.
// ctx.state is never null inside a body.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "util/json.hpp"

namespace zelt {

// Compact JSON text a body has already written.
struct JsonText {
  std::string text;
};

struct ArgSpec {
  std::string_view key;
  std::string_view kind;  // ArgTraits<T>::kind
};

struct CommandEntry {
  std::string_view name;
  std::vector<ArgSpec> args;
  // Reads the arguments, runs the body and answers its reply.
  std::function<Reply(const CommandContext&, const Json& args)> run;
  // Reads the arguments only: the rejection run would give, or success.
  std::function<Status(const Json& args)> check_args;
};

// The 33 commands, in the order of the page's vocabulary.
const std::vector<CommandEntry>& command_table();

// The answer of a command whose subsystem is not built yet.
inline constexpr std::string_view kNotImplemented = "not_implemented";

namespace detail {

inline Reply to_reply(Result<OrderedJson> r) {
  if (!r) return fail(std::move(r.error()));
  return to_compact_json(*r);
}
inline Reply to_reply(Result<Json> r) {
  if (!r) return fail(std::move(r.error()));
  return to_compact_json(*r);
}
// A Reply is compact JSON text already.
inline Reply to_reply(Reply r) {
  return r;
}
inline Reply to_reply(Result<JsonText> r) {
  if (!r) return fail(std::move(r.error()));
  return std::move(r->text);
}

// Reads every argument in table order, stopping at the first that does not read.
template <class... A, std::size_t... I>
Result<std::tuple<std::decay_t<A>...>> read_args(
    [[maybe_unused]] const Json& args, [[maybe_unused]] std::string_view name,
    [[maybe_unused]] const std::array<std::string_view, sizeof...(A)>& keys,
    std::index_sequence<I...>) {
  std::tuple<std::optional<std::decay_t<A>>...> values;
  std::string error;
  const bool ok = ([&] {
    auto value = read_arg<std::decay_t<A>>(args, name, keys[I]);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    std::get<I>(values).emplace(std::move(*value));
    return true;
  }() && ...);
  if (!ok) return fail(std::move(error));
  return std::tuple<std::decay_t<A>...>(std::move(*std::get<I>(values))...);
}

template <class... A>
Result<JsonText> not_implemented(const CommandContext&, A...) {
  return fail(std::string(kNotImplemented));
}

}  // namespace detail

template <class R, class... A>
CommandEntry command(std::string_view name, R (*body)(const CommandContext&, A...),
                     std::array<std::string_view, sizeof...(A)> keys = {}) {
  std::vector<ArgSpec> specs;
  [[maybe_unused]] std::size_t i = 0;
  ((specs.push_back({keys[i], ArgTraits<std::decay_t<A>>::kind}), ++i), ...);
  return CommandEntry{
      name, std::move(specs),
      [body, name, keys](const CommandContext& ctx, const Json& args) -> Reply {
        ZELT_TRY(auto values,
                 detail::read_args<A...>(args, name, keys, std::index_sequence_for<A...>{}));
        return detail::to_reply(
            std::apply([&](auto&&... v) { return body(ctx, std::move(v)...); }, std::move(values)));
      },
      [name, keys](const Json& args) -> Status {
        ZELT_TRY_STATUS(detail::read_args<A...>(args, name, keys, std::index_sequence_for<A...>{}));
        return {};
      }};
}

// A command whose body is not built yet: its arguments are read as the table says, then it
// answers "not_implemented".
template <class... A>
CommandEntry pending(std::string_view name, std::array<std::string_view, sizeof...(A)> keys = {}) {
  return command(name, &detail::not_implemented<A...>, keys);
}

}  // namespace zelt
