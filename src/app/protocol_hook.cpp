#include "app/startup.hpp"

namespace zelt {

void protocol_spawn_closure(const shell::AppHandle& app, shell::SchemeRequest request,
                            shell::SchemeResponder respond) {
  app.spawn([request = std::move(request), respond = std::move(respond)] {
    // The program's files (audio, documents, installed bundles) are not served yet.
    shell::SchemeResponse response;
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.headers = {{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-cache"}};
    response.body = "not found";
    respond(std::move(response));
  });
}

}  // namespace zelt
