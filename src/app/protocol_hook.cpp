/*
 * Serves the "zelt-marovin" scheme and tells the shell the installed web-UI bundle's version.
 * protocol_spawn_closure moves each request into a task spawned on the app, so the caller returns
 * at once; the task takes the Range header, passes the path and the state's directories and server
 * URL to handle_protocol_request, and converts the answer with to_shell_response.
 */
#include <strings.h>

#include "app/startup.hpp"
#include "protocol/protocol_request.hpp"
#include "state/app_state.hpp"
#include "webui/webui_pointer.hpp"

namespace zelt {
namespace {

shell::SchemeResponse to_shell_response(ProtocolResponse answer) {
  shell::SchemeResponse response;
  response.status = answer.status;
  for (auto& [name, value] : answer.headers) {
    // Names compare without regard to case: Content-Type goes to its own field, Content-Length is
    // dropped, and every other header is passed on in its order.
    if (strcasecmp(name.c_str(), "Content-Type") == 0)
      response.content_type = std::move(value);
    else if (strcasecmp(name.c_str(), "Content-Length") != 0)  // the shell writes it once
      response.headers.emplace_back(std::move(name), std::move(value));
  }
  response.body = std::move(answer.body);
  if (answer.file) response.file = std::make_shared<FileSlice>(std::move(*answer.file));
  return response;
}

}  // namespace

void protocol_spawn_closure(const shell::AppHandle& app, shell::SchemeRequest request,
                            shell::SchemeResponder respond) {
  app.spawn([state = app.state<AppState>(), request = std::move(request),
             respond = std::move(respond)] {
    if (!state) return respond(to_shell_response(plain_response(500, "body error")));
    std::optional<std::string_view> range;
    for (const auto& [name, value] : request.headers)
      if (strcasecmp(name.c_str(), "Range") == 0) range = usable_range_header(value);
    respond(to_shell_response(handle_protocol_request(
        state->data_dir, state->docs_dir(), request.path, range, state->settings().server_url)));
  });
}

std::optional<std::string> installed_bundle_version(const shell::AppHandle& app) {
  const auto state = app.state<AppState>();
  if (!state) return std::nullopt;
  auto dir = installed_webui_dir(state->data_dir, state->settings().server_url);
  if (!dir) return std::nullopt;
  return dir->filename().string();
}

}  // namespace zelt
