#pragma once
// The HTTP client that every service call, the audio fetch and the bundle download go through:
// libcurl under a small value type that is cheap to copy and safe to share between threads.
//
// What it promises:
// - one whole-request time limit, from the start of connecting to the end of the body, across
//   redirects;
// - only http and https are spoken, redirect targets included;
// - the Authorization header is dropped once a redirect leaves the first origin (scheme, host,
//   port); a redirect that would send the body again (307, 308) stays within the first origin,
//   and no redirect leads from https to http;
// - a reply body kept in memory is at most kMaxBodyInMemory bytes (larger bodies go to a
//   body_sink); a request may take less of a 2xx body (max_body);
// - nothing is sent on a connection whose other end is another user's socket on this machine,
//   whatever its address, or ends at no socket of this machine while its address is this
//   machine's own; checked on the established connection before each request, a reused
//   connection's too (that request fails with kServiceNotYours, see connection_owner.hpp and
//   listener_owner.hpp);
// - a host on this machine (an address of it, or a name that resolves to one: see
//   this_machine.hpp) is never reached through a proxy the environment names; another
//   host takes it, whoever runs it, except that a plain http request is not sent through
//   another account's proxy on this machine (kProxyNotYours): that account would read it;
// - failure texts never carry the URL, a header or the token: only the short texts below.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/listener_owner.hpp"
#include "util/result.hpp"

namespace zelt {

// The client's failure texts; the page recognises them by their content.
inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kSendError = "error sending request";
inline constexpr std::string_view kRedirectError = "error following redirect";
inline constexpr std::string_view kTooLargeError = "reply too large";
// A plain http request would go through a proxy that another account runs on this machine.
inline constexpr std::string_view kProxyNotYours = "proxy_not_yours";

inline constexpr std::size_t kMaxBodyInMemory = 8 * 1024 * 1024;

enum class HttpMethod { Get, Post, Put, Delete };

// One part of a multipart/form-data body.
struct MultipartPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  // Sent as "Authorization: Bearer <token>" (an empty token included). A token with control
  // characters cannot stand in a header and makes the request fail to build.
  std::optional<std::string> bearer_token;
  // A body with its media type, or a multipart form (when `multipart` is not empty).
  std::optional<std::string> body;
  std::string content_type;
  std::vector<MultipartPart> multipart;
  // When set, receives the body of a 2xx final reply piece by piece instead of
  // HttpResponse::body (other replies' bodies still go to HttpResponse::body, for their error
  // code); answering false stops the transfer (the reply then counts as not fully read).
  std::function<bool(std::string_view)> body_sink;
  // When above zero, the most bytes of a 2xx body taken: a reply whose Content-Length announces
  // more is refused once its header has arrived, before any of its body, and a body that grows
  // past it is stopped there. Both fail with kTooLargeError.
  std::size_t max_body = 0;
  // When above zero and below the client's limit, this request's whole-request limit: for a
  // request someone waits on with something else to show, such as the page's start.
  std::chrono::milliseconds timeout{0};
  // When above zero, the most bytes of a non-2xx body read; a longer body counts as not fully
  // read (HttpResponse::body_complete false) and the transfer stops there.
  std::size_t max_error_body = 0;
  // When set, every redirect target must pass it, else the request fails with kRedirectError.
  std::function<bool(std::string_view url)> redirect_allowed;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // False when the connection broke or the time limit passed while the body was being read;
  // the status is still the reply's.
  bool body_complete = true;
  // The final reply's header fields in arrival order, values without surrounding white space.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first field of that name (compared without regard to case), or none.
  std::optional<std::string_view> header(std::string_view name) const;
  // The Content-Length field when it is a plain decimal number.
  std::optional<std::uint64_t> content_length() const;
};

class HttpClient {
 public:
  // Fails only when libcurl cannot be initialised. `listeners`: whether the sockets listening at
  // a loopback destination are looked up before connecting (tests leave it to the connection
  // check alone).
  static Result<HttpClient> build(std::chrono::milliseconds timeout, std::string user_agent,
                                  ListenerLookup listeners = ListenerLookup::BeforeConnecting);

  // Sends the request, follows up to ten redirects and answers the final reply. A reply of any
  // status is a success here; errors are kBuilderError, kSendError, kRedirectError,
  // kTooLargeError, kServiceNotYours or kProxyNotYours.
  Result<HttpResponse> send(const HttpRequest& request) const;

  std::chrono::milliseconds timeout() const;

  struct Impl;

 private:
  explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

// True when both are the same text, or both are http(s) URLs of one scheme, host and port (the
// default port written or not): where a credential issued by one may go.
bool same_http_origin(std::string_view a, std::string_view b);

// An http(s) URL's origin as "scheme://host:port", scheme and host in lower case and the default
// port written out, so that every spelling same_http_origin takes as one gives one text; none
// for anything else.
std::optional<std::string> http_origin(std::string_view url);

// Whether a redirect from from_url to to_url may be followed in a chain that began at first_url:
// never from https to http, and a redirect that sends the body again only within the first
// origin (scheme, host, port).
bool redirect_permitted(std::string_view first_url, std::string_view from_url,
                        std::string_view to_url, bool resends_body);

// True when the value may stand in an HTTP header: no control character but tab.
bool is_valid_header_value(std::string_view value);

}  // namespace zelt
