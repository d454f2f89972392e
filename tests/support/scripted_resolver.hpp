#pragma once
// A DNS resolver on 127.0.0.1:53 of a network of the test's own (root only) that knows one name:
// it answers each question for its IPv4 address with the next address of a script (the last one
// again once the script runs out) and each question for its IPv6 address with none, as for a name
// whose answer changes between two lookups (a rebinding name); any other name does not exist.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "util/unique_fd.hpp"

namespace zelt::test {

class ScriptedResolver {
 public:
  ScriptedResolver(std::string name, std::vector<std::string> ipv4_answers);
  ~ScriptedResolver();
  ScriptedResolver(const ScriptedResolver&) = delete;
  ScriptedResolver& operator=(const ScriptedResolver&) = delete;

  // False when port 53 could not be taken.
  bool listening() const { return static_cast<bool>(socket_); }

 private:
  void serve();

  std::string name_;  // as the question spells it: labels, each after its length
  std::vector<std::string> answers_;
  UniqueFd socket_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace zelt::test
