/*
 * Lists and fetches documents with GET requests that carry the bearer token, and hands the body
 * text to the docs readers. It also downloads a document's original, streaming each received piece
 * through a body sink into a ReplacingFile. The file is committed only after the status,
 * completeness and size checks pass. Failed 4xx and 5xx downloads are described through
 * http_status_description.
 */
#include "api/cloud_docs.hpp"

#include <optional>
#include <string_view>

#include "api/api.hpp"
#include "state/app_state.hpp"
#include "util/replacing_file.hpp"

namespace zelt {

namespace {

// Standard reason phrases for the listed codes; any other code, such as 499, gets "<unknown status
// code>".
std::string_view reason_phrase(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

// The token is always passed as present, so even an empty one goes out as a Bearer header, though
// api_url then leaves it out of the query. The server is the one the settings name at call time.
Result<std::string> get_route(AppState& state, const std::string& route, const std::string& token) {
  const std::optional<std::string> bearer = token;
  std::string url = api_url(state, route, bearer);
  ZELT_TRY(auto client, shared_http_client(state.api_client));
  return api_send(client, api_http_request(HttpMethod::Get, std::move(url), bearer, nullptr));
}

}  // namespace

std::string http_status_description(long status) {
  // Any status below 500 counts as a client error: 404 gives "HTTP status client error (404 Not
  // Found)", and 503 gives "HTTP status server error (503 Service Unavailable)".
  const char* kind = status < 500 ? "client" : "server";
  return "HTTP status " + std::string(kind) + " error (" + std::to_string(status) + " " +
         std::string(reason_phrase(status)) + ")";
}

Result<std::vector<ServerDoc>> api_list_docs(AppState& state, const std::string& token) {
  ZELT_TRY(auto body, get_route(state, "docs", token));
  ZELT_TRY(auto reply, read_docs_reply(body));
  return std::move(reply.docs);
}

Result<ServerDoc> api_get_doc(AppState& state, const std::string& token, std::int64_t remote_id) {
  // The id is written in decimal, so remote_id 42 requests route "docs/42".
  ZELT_TRY(auto body, get_route(state, "docs/" + std::to_string(remote_id), token));
  ZELT_TRY(auto reply, read_doc_route_reply(body));
  return std::move(reply.doc);
}

Status api_download_original(AppState& state, const std::string& token, std::int64_t remote_id,
                             std::optional<std::int64_t> record_size,
                             const std::filesystem::path& target, mode_t mode,
                             std::uint64_t max_bytes) {
  // The file is opened before anything is sent, so a target that cannot be created costs no
  // request. commit runs only on the last line, after every check has passed.
  ZELT_TRY(auto file, ReplacingFile::create(target, mode));
  const std::optional<std::string> bearer = token;
  HttpRequest request = api_http_request(
      HttpMethod::Get, api_url(state, "docs/" + std::to_string(remote_id) + "/file", bearer),
      bearer, nullptr);
  // A cut reply without a length, a portal's page or another file only shows in its length.
  const std::optional<std::uint64_t> expected =
      record_size && *record_size >= 0 ? std::optional(static_cast<std::uint64_t>(*record_size))
                                       : std::nullopt;
  std::uint64_t received = 0;
  std::optional<std::string> sink_error;
  // received includes the piece that crosses a limit, and that piece is not written. For example,
  // with expected 1000, pieces of 600 and 500 give 1100, which fails as incomplete. Because the
  // expected-size check comes first, an overlong reply is reported as incomplete rather than
  // "file_too_large".
  request.body_sink = [&](std::string_view piece) {
    received += piece.size();
    if (expected && received > *expected) {
      sink_error = std::string(kDownloadIncomplete);
      return false;
    }
    if (received > max_bytes) {
      sink_error = "file_too_large";
      return false;
    }
    if (auto written = file.write(piece); !written) {
      sink_error = std::move(written.error());
      return false;
    }
    return true;
  };
  ZELT_TRY(auto client, shared_http_client(state.api_client));
  auto reply = client.send(request);
  // The sink's reason is reported ahead of whatever send returns after the sink refused a piece.
  if (sink_error) return fail(std::move(*sink_error));
  if (!reply) return fail(std::move(reply.error()));
  if (reply->status >= 400 && reply->status <= 599)
    return fail(http_status_description(reply->status));
  // A status outside 2xx that is not 4xx or 5xx, such as 304, gives "http_304".
  if (reply->status < 200 || reply->status > 299)
    return fail("http_" + std::to_string(reply->status));
  if (!reply->body_complete) return fail(std::string(kSendError));
  const std::optional<std::uint64_t> announced = reply->content_length();
  // An empty body is whole only where the record says the original is empty: an empty 200
  // is also what a failing proxy answers.
  const bool whole = expected ? received == *expected : received > 0;
  // With a record size of 0, an empty body is whole; with no record size, 0 bytes fails. A reply
  // announcing 2000 bytes that delivers 1500 also fails.
  if (!whole || (announced && received != *announced))
    return fail(std::string(kDownloadIncomplete));
  return file.commit();
}

}  // namespace zelt
