#pragma once
// The command dispatcher: name -> command task. Core code with no GTK in it; the shell, the
// tests and zelt-invoke all reach commands through it.

#include <functional>
#include <memory>
#include <string>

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

// Takes one call: on a known name starts its task on the command pool and answers true; the
// task calls reply exactly once. On an unknown name answers false and never calls reply.
bool invoke_handler(const CommandContext& ctx, std::string name, std::string args_json,
                    ReplyFn reply);

// Runs one call to completion on the calling thread's behalf (tests, tools). An unknown name
// gives the same rejection the shell uses.
Reply invoke_blocking(const CommandContext& ctx, const std::string& name,
                      const std::string& args_json);

}  // namespace zelt
