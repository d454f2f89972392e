#include "support/loopback_http.hpp"

namespace zelt::test {

LoopbackHttp::LoopbackHttp(const std::function<void(httplib::Server&)>& routes) {
  // Recorded after the handler and before the reply is written, so a request is on the list by
  // the time its client has the reply.
  server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    SeenRequest s;
    s.method = req.method;
    s.path = req.path;
    s.body = req.body;
    s.content_type = req.get_header_value("Content-Type");
    s.user_agent = req.get_header_value("User-Agent");
    if (req.has_header("Authorization")) s.authorization = req.get_header_value("Authorization");
    if (req.has_param("token")) s.token_param = req.get_param_value("token");
    auto q = req.target.find('?');
    if (q != std::string::npos) s.query = req.target.substr(q + 1);
    for (const auto& [name, file] : req.files)
      s.multipart +=
          name + "=" + file.content + ";" + file.filename + ";" + file.content_type + "|";
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(s));
  });
  // One request per connection: clients that keep connections open would otherwise hold the
  // server's shutdown for its keep-alive time.
  server_.set_keep_alive_max_count(1);
  if (routes) routes(server_);
  auto ok = [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"ok\":true}", "application/json");
  };
  server_.Get(".*", ok);
  server_.Post(".*", ok);
  server_.Put(".*", ok);
  server_.Delete(".*", ok);
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

LoopbackHttp::~LoopbackHttp() {
  server_.stop();
  thread_.join();
}

std::string LoopbackHttp::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<SeenRequest> LoopbackHttp::seen() {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace zelt::test
