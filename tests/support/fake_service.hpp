#pragma once
// An in-process stand-in for the account service on 127.0.0.1 and a free port. Tests script the
// reply per route (the `r` query value of "/api/index.php"), and read back every request it
// received. Later tests add routes with on(); nothing here knows the real routes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace zelt::test {

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Time to wait before answering; the wait ends early when the service goes away.
  std::chrono::milliseconds delay{0};

  static FakeReply json(std::string body, int status = 200) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  // A reply of the form the service uses for failures: {"error": code}.
  static FakeReply error(int status, const std::string& code) {
    return json("{\"error\":\"" + code + "\"}", status);
  }
};

struct FakePart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct FakeRequest {
  std::string method;                        // "GET", "POST", ...
  std::string path;                          // "/api/index.php"
  std::string target;                        // path and query as sent, undecoded
  std::string route;                         // the `r` query value; empty when none
  std::optional<std::string> token;          // the `token` query value
  std::optional<std::string> authorization;  // the Authorization header
  std::string content_type;
  std::string user_agent;
  int client_port = 0;          // the client's end of the connection: the same for a reused one
  std::string body;             // empty for multipart bodies, see parts
  std::vector<FakePart> parts;  // multipart form parts, by name
  std::multimap<std::string, std::string> headers;  // every header, names as sent
};

class FakeService {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;

  enum class Connections { OnePerRequest, Kept };
  // Listening when it returns.
  explicit FakeService(Connections connections = Connections::OnePerRequest);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>": what a test puts in the serverUrl setting.
  std::string url() const;

  // Scripts the reply for a route, for every method or for one. A later call for the same
  // route and method replaces the earlier one; a method-specific script wins over an
  // any-method one. Unscripted routes answer 404 {"error":"fake_no_route"}.
  void on(const std::string& route, FakeReply reply);
  void on(const std::string& method, const std::string& route, FakeReply reply);
  void on(const std::string& route, Handler handler);
  void on(const std::string& method, const std::string& route, Handler handler);
  // Replies for a path other than "/api/index.php" (downloads named by absolute URLs).
  void on_path(const std::string& path, FakeReply reply);

  // Every request received so far, in arrival order (logged before any delay).
  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requests_for(const std::string& route) const;
  void clear_requests();

 private:
  FakeReply answer(const FakeRequest& request);
  void wait(std::chrono::milliseconds delay);

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> listen_returned_{false};

  mutable std::mutex mutex_;
  std::condition_variable stop_wait_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Handler> routes_;  // (method or "", route)
  std::map<std::string, FakeReply> paths_;
  std::vector<FakeRequest> log_;
};

}  // namespace zelt::test
