#pragma once
// Letters the service "sends": each is a JSON file in DIR/outbox and a few lines on stdout.

#include <string>

#include "context.hpp"

namespace devsvc {

struct Letter {
  std::string to;
  std::string subject;
  std::string body;
  std::string link;
};

// False when the letter could not be written.
bool send_letter(const Context& ctx, const Letter& letter);
// Every letter in the outbox, oldest first.
json read_outbox(const Context& ctx);

}  // namespace devsvc
