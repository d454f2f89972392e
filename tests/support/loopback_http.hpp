#pragma once
// A cpp-httplib server on 127.0.0.1 that records every request it answers. Tests add their own
// routes; anything else gets 200 {"ok":true}.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelt::test {

struct SeenRequest {
  std::string method, path, query, body, content_type, user_agent;
  std::optional<std::string> authorization;
  std::optional<std::string> token_param;  // the "token" query value, decoded
  std::string multipart;                   // "name=content;filename;type|" per part
};

class LoopbackHttp {
 public:
  // routes: the test's handlers, matched before the recording catch-all; they are recorded too.
  explicit LoopbackHttp(const std::function<void(httplib::Server&)>& routes = {});
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  std::string base() const;  // http://127.0.0.1:<port>
  std::string url(const std::string& path) const { return base() + path; }
  std::vector<SeenRequest> seen();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace zelt::test
