// The program's URI schemes. Both are answered asynchronously: the main thread only takes the
// request, the work runs on the command pool, and the response is finished on the main thread.

#include <libsoup/soup.h>

#include <atomic>

#include "protocol/page_policy.hpp"
#include "shell/core.hpp"
#include "shell/slice_stream.hpp"
#include "shell/url_rules.hpp"
#include "util/tasks.hpp"

namespace zelt::shell {
namespace {

// Finishes one request exactly once on the main thread; dropped unanswered it answers 500.
class Finisher {
 public:
  // Takes its own reference to the request, which the main-thread lambda in finish releases after
  // answering.
  explicit Finisher(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;
  // If no finish call was made, the destruction of the last shared owner sends a 500. If an answer
  // has already been sent, the flag in finish turns this into nothing.
  ~Finisher() {
    SchemeResponse failed;
    failed.status = 500;
    failed.content_type = "text/plain; charset=utf-8";
    failed.body = "no response";
    finish(std::move(failed));
  }

  void finish(SchemeResponse response) {
    // exchange lets only the first finish win when threads race; later calls return without
    // posting anything.
    if (done_.exchange(true)) return;
    run_on_main([request = request_, response = std::move(response)] {
      GInputStream* stream = nullptr;
      std::uint64_t length = response.body.size();
      // A file slice is streamed with its own length in place of body.
      if (response.file) {
        length = response.file->length;
        stream = slice_input_stream(response.file);
      } else {
        // g_bytes_new copies the body, and the memory stream keeps its own reference, so dropping
        // ours here is fine.
        GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
      }
      WebKitURISchemeResponse* reply =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
      webkit_uri_scheme_response_set_status(
          reply, response.status, response.reason.empty() ? nullptr : response.reason.c_str());
      webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
      // Once headers are set WebKit takes type and length from them only.
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      // Content-Type and Content-Length come from the response itself. The handler's headers of
      // those names are skipped below so they cannot contradict them. Content-Length is the slice
      // length for a file, otherwise the body size.
      soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
      soup_message_headers_replace(headers, "Content-Length", std::to_string(length).c_str());
      for (const auto& [name, value] : response.headers)
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") != 0 &&
            g_ascii_strcasecmp(name.c_str(), "Content-Length") != 0)
          soup_message_headers_append(headers, name.c_str(), value.c_str());
      webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(request, reply);
      g_object_unref(reply);
      g_object_unref(stream);
      // Releases the constructor's reference; request_ was captured as a plain pointer, so the
      // Finisher itself may already be gone.
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> done_{false};
};

// Copies the URI, path, method and headers into plain strings so the request can travel to the
// pool with no GObject references. Fields WebKit leaves null stay empty.
SchemeRequest read_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) out.uri = uri;
  if (const char* path = webkit_uri_scheme_request_get_path(request)) out.path = path;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      out.headers.emplace_back(name, value);
  }
  return out;
}

// Per-scheme user data. It holds the core weakly so a registered scheme does not keep it alive,
// and it is freed by the destroy callback given at registration.
struct SchemeData {
  std::weak_ptr<Core> core;
  SchemeHandler handler;
};

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& data = *static_cast<SchemeData*>(user_data);
  // Shared because the responder may be copied to another thread. When the last copy goes, the
  // Finisher is destroyed and any unsent answer becomes a 500.
  auto finisher = std::make_shared<Finisher>(request);
  SchemeResponder respond = [finisher](SchemeResponse r) { finisher->finish(std::move(r)); };
  auto core = data.core.lock();
  if (!core) return;  // the finisher answers 500
  data.handler(AppHandle(core), read_request(request), std::move(respond));
}

// The embedded front end: decompressed per request on the pool, no caching. Every answer carries
// the program's page policy.
void serve_embedded(const AppHandle& app, SchemeRequest request, SchemeResponder respond) {
  // Decompression runs off the main thread; the responder posts the finished response back to it.
  app.spawn(
      [assets = app.context().assets, request = std::move(request), respond = std::move(respond)] {
        SchemeResponse response;
        std::string policy(kPagePolicy);
        if (auto asset = serve_asset(assets, request.path)) {
          // HTML pages get a policy computed from their own bytes; other assets and the 404 keep
          // kPagePolicy.
          if (asset->content_type.starts_with("text/html")) policy = page_policy_for(asset->bytes);
          response.content_type = std::move(asset->content_type);
          response.body = std::move(asset->bytes);
        } else {
          response.status = 404;
          response.content_type = "text/plain; charset=utf-8";
          response.body = "not found";
        }
        // Both headers go on every answer, 404 included; nosniff keeps the view from guessing a
        // type other than the one given.
        response.headers = {{"Content-Security-Policy", std::move(policy)},
                            {"X-Content-Type-Options", "nosniff"}};
        respond(std::move(response));
      });
}

}  // namespace

// Every scheme is marked secure and CORS-enabled, so WebKit treats it like https and lets pages
// fetch across the program's schemes.
void register_schemes(const std::shared_ptr<Core>& core, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  auto add = [&](const std::string& scheme, SchemeHandler handler) {
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), on_request, new SchemeData{core, std::move(handler)},
        [](gpointer data) { delete static_cast<SchemeData*>(data); });
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  };
  add(std::string(kAssetScheme), serve_embedded);
  // Builder-registered schemes follow the embedded one, each with its own SchemeData.
  for (const auto& [scheme, handler] : core->schemes) add(scheme, handler);
}

}  // namespace zelt::shell
