#pragma once
// The command dispatcher: name -> command task. Core code with no GTK in it; the shell, the
// tests and zelt-invoke all reach commands through it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

class AppState;

// Pushes named events to the page from any thread. The payload is compact JSON text.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

// What a command answers: compact JSON text, or the error string the page receives.
using Reply = Result<std::string>;
using ReplyFn = std::function<void(Reply)>;

struct CommandContext {
  std::shared_ptr<AppState> state;    // null until registered
  std::shared_ptr<EventSink> events;  // may be null (no page)
};

// Takes one call: on a known name (matched exactly, byte for byte) starts its task on the
// command pool and answers true; the task calls reply exactly once, from a pool thread. On an
// unknown name answers false and never calls reply: the caller rejects the call with
// unknown_command_message. Does no work of the command on the calling thread.
bool invoke_handler(const CommandContext& ctx, std::string name, std::string args_json,
                    ReplyFn reply);

// Runs one call to completion on the calling thread's behalf (tests, tools). An unknown name
// gives the same rejection the shell uses. Must not be called from a command pool thread.
Reply invoke_blocking(const CommandContext& ctx, const std::string& name,
                      const std::string& args_json);

// The rejection of a name that is not a command.
std::string unknown_command_message(std::string_view name);

}  // namespace zelt
