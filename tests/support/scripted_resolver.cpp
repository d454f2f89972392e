#include "support/scripted_resolver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace zelt::test {

ScriptedResolver::ScriptedResolver(std::string name, std::vector<std::string> ipv4_answers)
    : answers_(std::move(ipv4_answers)), socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    name_ += static_cast<char>(dot - start);
    name_ += name.substr(start, dot - start);
    start = dot + 1;
  }
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(53);
  if (!socket_ || ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    socket_.reset();
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

ScriptedResolver::~ScriptedResolver() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void ScriptedResolver::serve() {
  std::size_t asked = 0;
  while (!stopping_) {
    pollfd fd{socket_.get(), POLLIN, 0};
    if (::poll(&fd, 1, 20) <= 0) continue;
    unsigned char question[512];
    sockaddr_storage from{};
    socklen_t from_size = sizeof from;
    const ssize_t got = ::recvfrom(socket_.get(), question, sizeof question, 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    // The header (12 bytes), one question: its name as labels, its type and class.
    if (got < 17) continue;
    std::size_t end = 12;
    while (end < static_cast<std::size_t>(got) && question[end] != 0) end += question[end] + 1u;
    end += 5;
    if (end > static_cast<std::size_t>(got)) continue;
    const bool known =
        end - 17 == name_.size() && ::strncasecmp(reinterpret_cast<const char*>(question) + 12,
                                                  name_.data(), name_.size()) == 0;
    const bool ipv4 = question[end - 4] == 0 && question[end - 3] == 1;
    unsigned char reply[512 + 16];
    std::memcpy(reply, question, end);
    reply[2] = 0x81;                 // a reply, recursion desired
    reply[3] = known ? 0x80 : 0x83;  // recursion available; no error, or no such name
    reply[6] = reply[7] = reply[8] = reply[9] = reply[10] = reply[11] = 0;
    std::size_t size = end;
    in_addr address{};
    if (known && ipv4 && !answers_.empty() &&
        ::inet_pton(AF_INET, answers_[std::min(asked++, answers_.size() - 1)].c_str(), &address) ==
            1) {
      reply[7] = 1;
      // The question's name, type A, class IN, no time to live, four bytes of address.
      const unsigned char record[] = {0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4};
      std::memcpy(reply + size, record, sizeof record);
      size += sizeof record;
      std::memcpy(reply + size, &address, 4);
      size += 4;
    }
    (void)::sendto(socket_.get(), reply, size, 0, reinterpret_cast<sockaddr*>(&from), from_size);
  }
}

}  // namespace zelt::test
