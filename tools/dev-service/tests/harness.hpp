/*
 * Test helpers that start the service inside the test process. TempFolder makes a unique data
 * folder and removes it on destruction. Running starts a Service on a port the system picks and
 * sends each request to "/api/index.php?r=" plus the route, with an optional bearer token. Reply
 * gathers the status, the body and the x-tts-format header. A Running must be destroyed before its
 * TempFolder, as the tests' declaration order ensures.
 */
#pragma once
// A service started in this process on a free port over a temporary data folder, and a client.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "audio_key.hpp"
#include "service.hpp"

namespace devsvc::test {

using nlohmann::json;

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X's in place and creates the folder; on failure the test aborts.
    std::string pattern = (std::filesystem::temp_directory_path() / "devsvc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
  }
  // Not copyable, so two objects never remove the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Reply {
  int status = 0;  // 0: no reply at all
  std::string body;
  std::string format;  // x-tts-format
  // Parsed without exceptions: a body that is not JSON gives a discarded value, so the checks that
  // read it fail instead of throwing.
  json json_body() const { return json::parse(body, nullptr, false); }
};

class Running {
 public:
  explicit Running(const std::filesystem::path& data_dir, Options options = {}) {
    // Overrides the caller's options: port 0 lets the system choose a free port.
    options.port = 0;
    options.log_requests = false;
    options.data_dir = data_dir;
    auto started = Service::start(std::move(options));
    if (!started) throw std::runtime_error(started.error());
    service_ = std::move(*started);
  }
  const std::string& url() const { return service_->base_url(); }
  // Dropping the service stops it.
  void stop() { service_.reset(); }

  Reply call(const std::string& method, const std::string& route, const std::string& token = "",
             const std::string& body = "", const std::string& content_type = "application/json") {
    httplib::Client client(url());
    client.set_read_timeout(30, 0);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string path = "/api/index.php?r=" + route;
    // Any method other than GET, POST and PUT is sent as DELETE.
    httplib::Result r = method == "GET"    ? client.Get(path, headers)
                        : method == "POST" ? client.Post(path, headers, body, content_type)
                        : method == "PUT"  ? client.Put(path, headers, body, content_type)
                                           : client.Delete(path, headers);
    // A transport failure, such as a cut reply, gives the default Reply with status 0.
    if (!r) return {};
    return {r->status, r->body, r->get_header_value("x-tts-format")};
  }
  Reply post_json(const std::string& route, const json& body, const std::string& token = "") {
    return call("POST", route, token, body.dump());
  }

  // Registers (with --auto-confirm) and answers the token.
  std::string sign_up(const std::string& email, const std::string& password = "password1") {
    const Reply r =
        post_json("auth/register", {{"email", email}, {"name", "N"}, {"password", password}});
    // Empty when the reply object has no token, as when registration needs confirmation.
    return r.json_body().value("token", "");
  }

 private:
  std::unique_ptr<Service> service_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// With auto_confirm, registration answers a token without the letter's link.
inline Options auto_confirm() {
  Options o;
  o.auto_confirm = true;
  return o;
}

}  // namespace devsvc::test
