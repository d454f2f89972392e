#pragma once
// The service request core: every exchange with the account service is a request to
// <serverUrl>/api/index.php?r=<route>, answered by a JSON value or an error string that the page
// receives. Error strings are the client's three short texts, the service's own "error" member,
// "http_<status>", or the JSON reader's message; none of them carries the URL or the token.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;
struct HttpClientConfig;

// One shared client per configuration, so that all requests made with the state's client
// settings share its connections.
Result<HttpClient> shared_http_client(const HttpClientConfig& config);

// server_url without its trailing "/", then "/api/index.php?r=" and the route, then "&token="
// and the token when one is given and not empty. The token is percent-encoded (tokens of
// letters, digits and "-._~", as the service issues them, are unchanged): a token may not add
// query pieces of its own.
std::string build_api_url(std::string_view server_url, std::string_view route,
                          const std::optional<std::string>& token);
// build_api_url with the serverUrl setting, copied under the state lock.
std::string api_url(AppState& state, std::string_view route,
                    const std::optional<std::string>& token);

struct ApiResponse {
  long status = 0;
  std::string body;
};

// The status and the whole body; a body that could not be read whole counts as empty.
ApiResponse read_api_response(HttpResponse response);

// The body's string member "error" when the body is a JSON object that has one (an empty string
// stays empty), else "http_" and the status.
std::string api_error_code(long status, std::string_view body);

// Whether a refused reply to a request made with the session's token says that the session
// ended: a 401 whatever its body, or another 4xx whose error is exactly "unauthorized". A 5xx
// never does: the service failed, the session may well stand.
bool ends_session(long status, std::string_view body);

// How long a request the page's start waits for may take in all, connecting included: an
// address that never answers, or a service that takes the connection and never replies, must
// give way to what the program knows offline (the built-in voices, the cached user) within
// seconds, or the window shows nothing but its splash.
inline constexpr std::chrono::milliseconds kStartRequestTimeout{3000};

// The request of the service: Authorization "Bearer <token>" for any given token (an empty one
// included), a JSON body as compact text with its media type.
HttpRequest api_http_request(HttpMethod method, std::string url,
                             const std::optional<std::string>& token, const Json* body);

// Sends a service request and answers the body of a 2xx reply; any other status gives
// api_error_code. For callers that read a successful body their own way.
Result<std::string> api_send(const HttpClient& client, const HttpRequest& request);

// The body of a 2xx reply parsed as one JSON value.
Result<Json> parse_api_body(std::string_view body);

// Method, route, optional token, optional JSON body -> the body of a 2xx reply as text, or an
// error string, on the state's service client. For requests whose reply is read as a record of
// their own. Holds no lock while it waits.
Result<std::string> api_request_text(AppState& state, HttpMethod method, std::string_view route,
                                     const std::optional<std::string>& token,
                                     const std::optional<Json>& body = std::nullopt);

// Method, route, optional token, optional JSON body -> the reply's JSON value or an error
// string, on the state's service client. Holds no lock while it waits.
Result<Json> api_request(AppState& state, HttpMethod method, std::string_view route,
                         const std::optional<std::string>& token,
                         const std::optional<Json>& body = std::nullopt);
// The same to the service at server_url rather than the one the settings name when the request
// starts: for a caller that must know which service answered (a token belongs to its issuer).
Result<Json> api_request_at(AppState& state, std::string_view server_url, HttpMethod method,
                            std::string_view route, const std::optional<std::string>& token,
                            const std::optional<Json>& body = std::nullopt);

}  // namespace zelt
