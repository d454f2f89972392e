#include "service.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "context.hpp"
#include "files.hpp"

namespace devsvc {
namespace {

// Set by the pre-routing handler and read by log_request on the same worker thread, so each thread
// times its own request.
thread_local std::chrono::steady_clock::time_point request_start;

// "docs/7" gives {"docs","7"}. An empty route gives one empty segment, so segments[0] always
// exists. A trailing slash adds an empty last segment.
std::vector<std::string> split_route(const std::string& route) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = route.find('/', start);
    segments.push_back(route.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

// auth, tts, docs and categories accept any depth and check their own segments. voices and
// artifacts accept only the bare name, and webui/version must match the whole route.
void route_call(Context& ctx, Call& call) {
  const std::string& first = call.segments[0];
  if (first == "auth") {
    handle_auth(ctx, call);
  } else if (first == "tts") {
    handle_tts(ctx, call);
  } else if (first == "docs") {
    handle_docs(ctx, call);
  } else if (first == "categories") {
    handle_categories(ctx, call);
  } else if (first == "voices" && call.segments.size() == 1) {
    handle_voices(ctx, call);
  } else if (first == "artifacts" && call.segments.size() == 1) {
    handle_artifacts(ctx, call);
  } else if (call.route == "webui/version") {
    handle_webui_version(ctx, call);
  } else {
    reply_error(call.res, 404, "not_found");
  }
}

// Sends the reply's headers and the first half of its body, then drops the connection.
void cut_reply(httplib::Response& res) {
  // The body moves into a shared_ptr owned by the provider, because the provider runs after this
  // function returns. The announced length stays the full size while only half is written.
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  const std::string type = res.get_header_value("Content-Type");
  res.set_content_provider(body->size(), type.empty() ? "application/octet-stream" : type,
                           [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                             sink.write(body->data(), body->size() / 2);
                             return false;
                           });
}

// Order matters. The fault is taken under the lock before any handler runs, and its delay applies
// first. A fault status replaces the real handler, and a cut applies last to whatever reply was
// built.
void dispatch(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  const std::string route = req.get_param_value("r");
  Call call{req, res, route, split_route(route)};
  std::optional<Fault> fault;
  {
    std::lock_guard guard(ctx.lock);
    fault = ctx.faults.take(route);
  }
  if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
  if (fault && fault->status) {
    // With no error text the reply is a plain "fault" body; with error text it goes through
    // reply_error.
    if (fault->error.empty()) {
      res.status = *fault->status;
      res.set_content("fault", "text/plain");
    } else {
      reply_error(res, *fault->status, fault->error);
    }
  } else if (route.empty()) {
    reply_error(res, 404, "not_found");
  } else {
    route_call(ctx, call);
  }
  if (fault && fault->cut) cut_reply(res);
}

// Method, route and status only: tokens, headers and bodies never reach the log.
void log_request(const httplib::Request& req, const httplib::Response& res) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - request_start);
  std::string what = req.path;
  // API calls log their r parameter instead of the fixed path they share.
  if (req.path == "/api/index.php") what = req.get_param_value("r");
  // A route is printable text; anything else is not echoed.
  if (!std::all_of(what.begin(), what.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
    what = "?";
  }
  std::fprintf(stderr, "%s %s %d %lldms\n", req.method.c_str(), what.c_str(), res.status,
               static_cast<long long>(elapsed.count()));
}

}  // namespace

// Fails before building anything when the data folder cannot be made or state.json cannot be
// loaded. Seeding runs after options are in place, because it reads data_dir from the Context.
std::expected<std::unique_ptr<Service>, std::string> Service::start(Options options) {
  if (auto made = make_private_dir(options.data_dir); !made) return std::unexpected(made.error());
  auto store = load_store(options.data_dir / "state.json");
  if (!store) return std::unexpected(store.error());

  std::unique_ptr<Service> service(new Service());
  service->ctx_ = std::make_unique<Context>();
  Context& ctx = *service->ctx_;
  ctx.options = std::move(options);
  // signups and guesses get separate counters with the same limit and window, so attempts of one
  // kind never use up the other.
  const auto limit = static_cast<std::size_t>(ctx.options.attempt_limit);
  ctx.signups = AttemptCounter(limit, ctx.options.attempt_window);
  ctx.guesses = AttemptCounter(limit, ctx.options.attempt_window);
  ctx.store = std::move(*store);
  for (Fault& f : ctx.options.faults) ctx.faults.add(f);
  seed_data_dir(ctx);

  service->server_ = std::make_unique<httplib::Server>();
  httplib::Server& server = *service->server_;
  // Uploads are read whole; each route checks its own bound on top of this.
  server.set_payload_max_length(static_cast<std::size_t>(ctx.options.max_file_size) +
                                4 * kMaxJsonBody);
  // An idle kept-alive connection holds a worker until this runs out, and so does a stop: keep
  // it short so a client that keeps its connections open does not hold up a shutdown.
  server.set_keep_alive_timeout(1);
  // Returning Unhandled lets routing continue after the start time is noted.
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    request_start = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto api = [&ctx](const httplib::Request& req, httplib::Response& res) {
    dispatch(ctx, req, res);
  };
  server.Get("/api/index.php", api);
  server.Post("/api/index.php", api);
  server.Put("/api/index.php", api);
  server.Delete("/api/index.php", api);
  server.Get(R"(/webui/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
    serve_webui_file(ctx, req, res);
  });
  if (ctx.options.admin) register_admin_routes(ctx, server);
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // A body already set by a handler is kept. Only bodiless errors, such as unmatched paths
        // or oversized payloads, get a JSON error: 413 becomes too_large and every other status
        // not_found.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        reply_error(res, res.status, res.status == 413 ? "too_large" : "not_found");
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                  std::exception_ptr) { reply_error(res, 500, "internal"); });
  if (ctx.options.log_requests) server.set_logger(log_request);
  // SO_REUSEADDR only: with SO_REUSEPORT a second service could share the port unnoticed.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  // Port 0 lets the system pick a free port. A failed fixed bind is turned into -1, so both
  // failures meet the single check below, whose message shows the requested port.
  int port = ctx.options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(ctx.options.port));
  }
  service->port_ = port;
  ctx.base_url = "http://127.0.0.1:" + std::to_string(port);
  // The lambda holds a reference to server, which server_ keeps alive for the lifetime of the
  // Service.
  service->thread_ = std::thread([&server] { server.listen_after_bind(); });
  // stop() only reaches a server whose loop has begun.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return service;
}

// stop() must come first, because the listen thread only returns once the server stops. wait() may
// already have joined the thread, hence the joinable check.
Service::~Service() {
  stop();
  if (thread_.joinable()) thread_.join();
}

const std::string& Service::base_url() const {
  return ctx_->base_url;
}

void Service::wait() {
  if (thread_.joinable()) thread_.join();
}

void Service::stop() {
  if (server_) server_->stop();
}

}  // namespace devsvc
