#include "api/http_client.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "api/connection_owner.hpp"
#include "api/curl_library.hpp"
#include "api/name_addresses.hpp"
#include "api/this_machine.hpp"

namespace zelt {
namespace {

constexpr int kMaxRedirects = 10;
constexpr std::size_t kMaxIdleHandles = 8;

// The library, once curl_library() has given it: whatever holds a handle of it got it from there.
const CurlLibrary& loaded_curl() {
  return **curl_library();
}

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { loaded_curl().slist_free_all(list); }
};
struct CurlMimeDeleter {
  void operator()(curl_mime* mime) const { loaded_curl().mime_free(mime); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { loaded_curl().url_cleanup(url); }
};
using SlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using MimePtr = std::unique_ptr<curl_mime, CurlMimeDeleter>;
using UrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_http_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::string> url_part(const CurlLibrary& curl, CURLU* url, CURLUPart part,
                                    unsigned flags = 0) {
  char* out = nullptr;
  if (curl.url_get(url, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string value(out);
  curl.free(out);
  return value;
}

// The parts of a URL that decide where a credential may go.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool same_as(const Origin& o) const {
    return equals_ignore_case(scheme, o.scheme) && equals_ignore_case(host, o.host) &&
           port == o.port;
  }
};

// Parses an absolute http(s) URL (or one relative to `base`) into its text and origin.
std::optional<std::pair<std::string, Origin>> parse_http_url(std::string_view text,
                                                             const std::string* base) {
  const auto lib = curl_library();
  if (!lib) return std::nullopt;
  const CurlLibrary& curl = **lib;
  UrlPtr url(curl.url());
  if (!url) return std::nullopt;
  if (base != nullptr && curl.url_set(url.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  // Control characters never reach the parser: they could split a request line.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::nullopt;
  std::string owned(text);
  if (curl.url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(curl, url.get(), CURLUPART_SCHEME);
  auto host = url_part(curl, url.get(), CURLUPART_HOST);
  auto port = url_part(curl, url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto full = url_part(curl, url.get(), CURLUPART_URL);
  if (!scheme || !host || host->empty() || !port || !full) return std::nullopt;
  if (!equals_ignore_case(*scheme, "http") && !equals_ignore_case(*scheme, "https"))
    return std::nullopt;
  return std::pair{*full, Origin{*scheme, *host, *port}};
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one exchange (one hop of a redirect chain) saw.
struct Hop {
  long status = 0;
  bool headers_done = false;  // the final (non-1xx) reply's headers have all arrived
  bool follow = false;        // the reply is a redirect that will be followed
  std::optional<std::string> location;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string* body = nullptr;
  const std::function<bool(std::string_view)>* sink = nullptr;
  std::size_t max_error_body = 0;
  std::size_t max_body = 0;      // of a 2xx body, when above zero
  std::uint64_t body_bytes = 0;  // of a 2xx body so far
  bool too_large = false;        // a body went over kMaxBodyInMemory or max_body, or announced more
};

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string_view> field(const HeaderFields& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equals_ignore_case(key, name)) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> announced_length(const HeaderFields& headers) {
  const auto value = field(headers, "Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    Hop fresh;
    fresh.body = hop.body;
    fresh.sink = hop.sink;
    fresh.max_error_body = hop.max_error_body;
    fresh.max_body = hop.max_body;
    hop = std::move(fresh);
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long code = 0;
      for (std::size_t i = space + 1; i < line.size() && std::isdigit((unsigned char)line[i]); ++i)
        code = code * 10 + (line[i] - '0');
      hop.status = code;
    }
  } else if (trim_http_space(line).empty()) {
    if (hop.status >= 200) {
      hop.headers_done = true;
      hop.follow = is_followed_redirect(hop.status) && hop.location.has_value();
      // Refused before its body: nothing of a reply announced too long is worth its transfer.
      const auto length = announced_length(hop.headers);
      if (!hop.follow && is_success(hop.status) && hop.max_body > 0 && length &&
          *length > hop.max_body) {
        hop.too_large = true;
        return 0;  // stops the transfer
      }
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view name = line.substr(0, colon);
    std::string value(trim_http_space(line.substr(colon + 1)));
    if (equals_ignore_case(name, "location")) hop.location = value;
    hop.headers.emplace_back(std::string(name), std::move(value));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  std::string_view piece(data, size * count);
  if (hop.follow) return piece.size();  // a redirect's own body is of no use
  const bool success = is_success(hop.status);
  if (success && hop.max_body > 0) {
    hop.body_bytes += piece.size();
    if (hop.body_bytes > hop.max_body) {
      hop.too_large = true;
      return 0;
    }
  }
  if (success && hop.sink != nullptr && *hop.sink) return (*hop.sink)(piece) ? piece.size() : 0;
  if (!success && hop.max_error_body > 0 && hop.body->size() + piece.size() > hop.max_error_body)
    return 0;
  if (hop.body->size() + piece.size() > kMaxBodyInMemory) {
    hop.too_large = true;
    return 0;  // stops the transfer
  }
  hop.body->append(piece);
  return piece.size();
}

// A proxy as the environment names it: where libcurl connects in place of the service.
struct ProxyEnd {
  std::string host;
  unsigned port = 0;
};

// What the two checks below share within one exchange.
struct PeerGuard {
  bool listeners_first;  // the listeners are looked up before connecting
  // The proxy this exchange goes through (none when it goes to the service itself), and
  // whether it only tunnels the exchange (https): the proxy then sees nothing of it.
  std::optional<ProxyEnd> proxy;
  bool tunnel = false;
  std::optional<std::string_view> refused;  // why a check refused the connection: nothing was sent
};

// Whether a connection to `address` reaches the proxy the environment names: its port, and its
// host as a literal, as this machine's name, or as what the name resolves to.
bool reaches_proxy(const PeerGuard& guard, const sockaddr* address) {
  const auto words = ip_words(address);
  if (!guard.proxy || !words || words->second != guard.proxy->port) return false;
  const IpWords reached = connected_address(words->first);
  if (const auto literal = host_literal(guard.proxy->host))
    return connected_address(*literal) == reached;
  if (host_is_this_machine(guard.proxy->host)) return address_is_this_machines(reached);
  // libcurl has just resolved the name to connect; a resolver that no longer answers cannot
  // confirm the proxy, and the connection is refused as before.
  const auto addresses = addresses_of(guard.proxy->host);
  return addresses && std::any_of(addresses->begin(), addresses->end(), [&](const IpWords& a) {
           return connected_address(a) == reached;
         });
}

// What a connection gets whose far end the checks below do not take for this user's: none (it
// goes on) for the tunnel of the proxy the user named, whoever runs it; else the refusal. A
// plain http exchange through another account's proxy would show that account the password.
std::optional<std::string_view> refusal(const PeerGuard& guard, const sockaddr* address) {
  if (!reaches_proxy(guard, address)) return kServiceNotYours;
  if (guard.tunnel) return std::nullopt;
  return kProxyNotYours;
}

// Every connection curl opens, redirects and each address of a name included, passes here: a
// loopback destination where another user's socket listens gets no socket, and curl goes on to
// the name's next address. The list may be out of date by the time of connect(); the check
// on the connection below is the one that decides.
curl_socket_t open_checked_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& guard = *static_cast<PeerGuard*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && guard.listeners_first &&
      !loopback_listener_is_own(&address->addr, ::geteuid())) {
    guard.refused = refusal(guard, &address->addr);
    if (guard.refused) return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called on the established connection, a reused one included, before the request's first byte:
// a connection goes on only when its other end is a socket of this user, or no socket of this
// machine (see connection_owner.hpp), or the named proxy's tunnel.
int check_connection(void* user, char* primary_ip, char* local_ip, int primary_port,
                     int local_port) {
  auto& guard = *static_cast<PeerGuard*>(user);
  const auto peer = ip_endpoint(primary_ip != nullptr ? primary_ip : "", primary_port);
  const auto local = ip_endpoint(local_ip != nullptr ? local_ip : "", local_port);
  if (!peer || !local) {
    guard.refused = kServiceNotYours;
    return CURL_PREREQFUNC_ABORT;
  }
  const auto* far_end = reinterpret_cast<const sockaddr*>(&*peer);
  if (connection_is_own(far_end, reinterpret_cast<const sockaddr*>(&*local), ::geteuid()))
    return CURL_PREREQFUNC_OK;
  guard.refused = refusal(guard, far_end);
  return guard.refused ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// The proxy libcurl takes from the environment for a URL of `scheme`, as it looks for one:
// <scheme>_proxy (for http only in lower case), then all_proxy, ALL_PROXY; an empty value
// counts as none.
std::optional<std::string> environment_proxy(std::string_view scheme) {
  const bool https = equals_ignore_case(scheme, "https");
  const auto names =
      https ? std::vector<const char*>{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
            : std::vector<const char*>{"http_proxy", "all_proxy", "ALL_PROXY"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

// Where libcurl connects for a proxy named `text`: its host, and its port (written, or 443 for
// an https proxy and 1080 for any other, as libcurl takes them).
std::optional<ProxyEnd> proxy_end(const CurlLibrary& curl, const std::string& text) {
  UrlPtr url(curl.url());
  if (!url || curl.url_set(url.get(), CURLUPART_URL, text.c_str(),
                           CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const auto scheme = url_part(curl, url.get(), CURLUPART_SCHEME);
  auto host = url_part(curl, url.get(), CURLUPART_HOST);
  const auto port = url_part(curl, url.get(), CURLUPART_PORT);
  if (!scheme || !host) return std::nullopt;
  ProxyEnd end{std::move(*host), equals_ignore_case(*scheme, "https") ? 443u : 1080u};
  if (port) end.port = static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10));
  return end;
}

}  // namespace

struct HttpClient::Impl {
  const CurlLibrary* curl = nullptr;
  std::chrono::milliseconds timeout;
  std::string user_agent;
  bool listeners_first = true;
  std::mutex mutex;
  std::vector<CURL*> idle;  // reused handles keep their connections open

  ~Impl() {
    for (CURL* h : idle) curl->easy_cleanup(h);
  }

  CURL* acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl->easy_init();
  }

  void release(CURL* h) {
    // Drops the options that point into the finished request; open connections stay.
    curl->easy_reset(h);
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(h);
      return;
    }
    curl->easy_cleanup(h);
  }
};

Result<HttpClient> HttpClient::build(std::chrono::milliseconds timeout, std::string user_agent,
                                     ListenerLookup listeners) {
  ZELT_TRY(const CurlLibrary* curl, curl_library());
  auto impl = std::make_shared<Impl>();
  impl->curl = curl;
  impl->timeout = timeout;
  impl->user_agent = std::move(user_agent);
  impl->listeners_first = listeners == ListenerLookup::BeforeConnecting;
  return HttpClient(std::move(impl));
}

std::chrono::milliseconds HttpClient::timeout() const {
  return impl_->timeout;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  auto first = parse_http_url(request.url, nullptr);
  if (!first) return fail(std::string(kBuilderError));
  if (request.bearer_token && !is_valid_header_value(*request.bearer_token))
    return fail(std::string(kBuilderError));

  const auto limit =
      request.timeout.count() > 0 ? std::min(request.timeout, impl_->timeout) : impl_->timeout;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string url = first->first;
  const Origin origin = first->second;
  std::string scheme = origin.scheme;
  std::string host = origin.host;
  HttpMethod method = request.method;
  bool with_body = true;
  bool with_auth = request.bearer_token.has_value();

  const CurlLibrary& curl = *impl_->curl;
  CURL* handle = impl_->acquire();
  if (handle == nullptr) return fail(std::string(kBuilderError));
  struct Release {
    Impl* impl;
    CURL* h;
    ~Release() { impl->release(h); }
  } release{impl_.get(), handle};

  HttpResponse response;
  PeerGuard guard{impl_->listeners_first, std::nullopt, false, std::nullopt};
  const auto time_left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
  };
  for (int redirects = 0;; ++redirects) {
    if (time_left().count() <= 0) return fail(std::string(kSendError));

    curl.easy_reset(handle);
    guard.refused.reset();
    response.body.clear();
    Hop hop;
    hop.body = &response.body;
    hop.sink = &request.body_sink;
    hop.max_error_body = request.max_error_body;
    hop.max_body = request.max_body;

    curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, to drop credentials
    // A proxy's own CONNECT reply must not pass for the service's reply.
    curl.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl.easy_setopt(handle, CURLOPT_USERAGENT, impl_->user_agent.c_str());
    // A service on this machine (by any name or address of it) is never reached through a
    // proxy: the owner check would meet the proxy's socket, and the proxy would carry the
    // service's traffic (a password) on in the clear to whoever listens there. Other hosts take
    // the proxy the environment names, whoever runs it.
    guard.proxy.reset();
    guard.tunnel = equals_ignore_case(scheme, "https");
    if (const auto proxy = environment_proxy(scheme)) {
      if (host_is_this_machine(host))
        curl.easy_setopt(handle, CURLOPT_NOPROXY, "*");
      else
        guard.proxy = proxy_end(curl, *proxy);
    }
    const auto remaining = time_left();
    if (remaining.count() <= 0) return fail(std::string(kSendError));
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
    curl.easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
    curl.easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &guard);
    // A libcurl without this callback (before 7.80) cannot have its connections checked.
    if (curl.easy_setopt(handle, CURLOPT_PREREQFUNCTION, check_connection) != CURLE_OK)
      return fail(std::string(kBuilderError));
    curl.easy_setopt(handle, CURLOPT_PREREQDATA, &guard);

    curl_slist* raw_headers = nullptr;
    std::string auth_line;
    if (with_auth) {
      auth_line = "Authorization: Bearer " + *request.bearer_token;
      raw_headers = curl.slist_append(raw_headers, auth_line.c_str());
    }
    const bool send_body = with_body && (request.body.has_value() || !request.multipart.empty());
    std::string type_line;
    if (send_body && request.multipart.empty() && !request.content_type.empty()) {
      type_line = "Content-Type: " + request.content_type;
      raw_headers = curl.slist_append(raw_headers, type_line.c_str());
    }
    raw_headers = curl.slist_append(raw_headers, "Expect:");
    SlistPtr headers(raw_headers);
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    MimePtr mime;
    if (send_body && !request.multipart.empty()) {
      mime.reset(curl.mime_init(handle));
      for (const auto& part : request.multipart) {
        curl_mimepart* p = curl.mime_addpart(mime.get());
        curl.mime_name(p, part.name.c_str());
        curl.mime_data(p, part.data.data(), part.data.size());
        if (part.filename) curl.mime_filename(p, part.filename->c_str());
        if (part.content_type) curl.mime_type(p, part.content_type->c_str());
      }
      curl.easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
    } else if (send_body) {
      curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
      curl.easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    }
    switch (method) {
      case HttpMethod::Get:
        if (!send_body)
          curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        else
          curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET");
        break;
      case HttpMethod::Post:
        if (!send_body) {
          curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
          curl.easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        }
        break;
      case HttpMethod::Put:
        curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
        break;
      case HttpMethod::Delete:
        curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    }

    const CURLcode rc = curl.easy_perform(handle);
    if (hop.too_large) return fail(std::string(kTooLargeError));
    if (!hop.headers_done) {
      if (guard.refused) return fail(std::string(*guard.refused));
      // No complete reply: nothing was received, the limit passed, or TLS failed. A redirect
      // hop's target that curl itself refuses counts as a redirect that cannot be followed.
      if (redirects > 0 && (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT))
        return fail(std::string(kRedirectError));
      return fail(std::string(kSendError));
    }
    if (!hop.follow) {
      response.status = hop.status;
      response.headers = std::move(hop.headers);
      if (rc != CURLE_OK) {
        // The status arrived but the body did not arrive whole.
        response.body.clear();
        response.body_complete = false;
      }
      return response;
    }

    if (redirects + 1 > kMaxRedirects) return fail(std::string(kRedirectError));
    auto next = parse_http_url(*hop.location, &url);
    if (!next) return fail(std::string(kRedirectError));
    const bool resends_body =
        hop.status != 303 &&
        !((hop.status == 301 || hop.status == 302) && method == HttpMethod::Post) && with_body &&
        (request.body.has_value() || !request.multipart.empty());
    if (!redirect_permitted(first->first, url, next->first, resends_body))
      return fail(std::string(kRedirectError));
    if (request.redirect_allowed && !request.redirect_allowed(next->first))
      return fail(std::string(kRedirectError));
    if (!next->second.same_as(origin)) with_auth = false;
    if (hop.status == 303 ||
        ((hop.status == 301 || hop.status == 302) && method == HttpMethod::Post)) {
      method = HttpMethod::Get;
      with_body = false;
    }
    url = std::move(next->first);
    scheme = std::move(next->second.scheme);
    host = std::move(next->second.host);
  }
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  return field(headers, name);
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  return announced_length(headers);
}

bool same_http_origin(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto first = parse_http_url(a, nullptr);
  auto second = parse_http_url(b, nullptr);
  return first && second && first->second.same_as(second->second);
}

std::optional<std::string> http_origin(std::string_view url) {
  auto parsed = parse_http_url(url, nullptr);
  if (!parsed) return std::nullopt;
  const Origin& o = parsed->second;
  std::string text = o.scheme + "://" + o.host + ":" + o.port;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool redirect_permitted(std::string_view first_url, std::string_view from_url,
                        std::string_view to_url, bool resends_body) {
  const auto first = parse_http_url(first_url, nullptr);
  const auto from = parse_http_url(from_url, nullptr);
  const auto to = parse_http_url(to_url, nullptr);
  if (!first || !from || !to) return false;
  // TLS is never given up, and a body (a password) is sent again only to the first origin.
  if (equals_ignore_case(from->second.scheme, "https") &&
      !equals_ignore_case(to->second.scheme, "https"))
    return false;
  return !resends_body || to->second.same_as(first->second);
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

}  // namespace zelt
