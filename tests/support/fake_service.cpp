#include "support/fake_service.hpp"

#include <stdexcept>

#include <httplib.h>

namespace zelt::test {
namespace {

constexpr const char* kApiPath = "/api/index.php";

FakeRequest record(const httplib::Request& req) {
  FakeRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  if (req.has_param("r")) r.route = req.get_param_value("r");
  if (req.has_param("token")) r.token = req.get_param_value("token");
  if (req.has_header("Authorization")) r.authorization = req.get_header_value("Authorization");
  r.content_type = req.get_header_value("Content-Type");
  r.user_agent = req.get_header_value("User-Agent");
  r.client_port = req.remote_port;
  r.body = req.body;
  for (const auto& [name, file] : req.files) {
    r.parts.push_back(FakePart{file.name, file.filename, file.content_type, file.content});
  }
  for (const auto& [name, value] : req.headers) r.headers.emplace(name, value);
  return r;
}

}  // namespace

FakeService::FakeService(Connections connections) : server_(std::make_unique<httplib::Server>()) {
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    const FakeRequest request = record(req);
    {
      std::lock_guard lock(mutex_);
      log_.push_back(request);
    }
    const FakeReply reply = answer(request);
    wait(reply.delay);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.content_type);
  };
  server_->Get(".*", serve);
  server_->Post(".*", serve);
  server_->Put(".*", serve);
  server_->Delete(".*", serve);
  server_->Patch(".*", serve);

  // One request per connection: the program's client keeps connections open for reuse, and an
  // open keep-alive connection would hold the server's shutdown for its keep-alive time (5 s).
  // A test of reuse keeps them, for a second at most.
  if (connections == Connections::Kept)
    server_->set_keep_alive_timeout(1);
  else
    server_->set_keep_alive_max_count(1);

  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1");
  // The socket already listens, so requests made before the thread runs wait in the backlog.
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listen_returned_.store(true);
  });
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_wait_.notify_all();
  // stop() does nothing before the accept loop runs, which would then run for ever: a service
  // that goes away right after it was made must first see its loop start.
  while (!server_->is_running() && !listen_returned_.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  thread_.join();
}

std::string FakeService::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeService::on(const std::string& route, FakeReply reply) {
  on(route, [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

void FakeService::on(const std::string& method, const std::string& route, FakeReply reply) {
  on(method, route, [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

void FakeService::on(const std::string& route, Handler handler) {
  on("", route, std::move(handler));
}

void FakeService::on(const std::string& method, const std::string& route, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, route}] = std::move(handler);
}

void FakeService::on_path(const std::string& path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  paths_[path] = std::move(reply);
}

FakeReply FakeService::answer(const FakeRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (request.path != kApiPath) {
      auto it = paths_.find(request.path);
      if (it != paths_.end()) return it->second;
    } else if (auto it = routes_.find({request.method, request.route}); it != routes_.end()) {
      handler = it->second;
    } else if (auto any = routes_.find({"", request.route}); any != routes_.end()) {
      handler = any->second;
    }
  }
  // Called without the lock, so a handler may script further replies.
  if (handler) return handler(request);
  return FakeReply::error(404, "fake_no_route");
}

void FakeService::wait(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return;
  std::unique_lock lock(mutex_);
  stop_wait_.wait_for(lock, delay, [this] { return stopping_; });
}

std::vector<FakeRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<FakeRequest> FakeService::requests_for(const std::string& route) const {
  std::vector<FakeRequest> out;
  for (auto& r : requests()) {
    if (r.path == kApiPath && r.route == route) out.push_back(std::move(r));
  }
  return out;
}

void FakeService::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace zelt::test
