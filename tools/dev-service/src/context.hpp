#pragma once
// What every route handler sees: the service's state under its one lock, and the call at hand.

#include <httplib.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "attempts.hpp"
#include "faults.hpp"
#include "options.hpp"
#include "store.hpp"

namespace devsvc {

using nlohmann::json;

struct Context {
  Options options;
  std::string base_url;  // "http://127.0.0.1:PORT"
  std::mutex lock;       // the one state lock: store and faults
  Store store;
  FaultTable faults;
  AttemptCounter signups;  // per client address
  AttemptCounter guesses;  // wrong passwords per client address

  std::filesystem::path store_file() const { return options.data_dir / "state.json"; }
  std::filesystem::path docs_dir() const { return options.data_dir / "docs"; }
  std::filesystem::path audio_dir() const { return options.data_dir / "audio"; }
  std::filesystem::path outbox_dir() const { return options.data_dir / "outbox"; }
  // Under the lock, after a change. A failed write keeps the change in memory and says so.
  void save_locked();
};

struct Call {
  const httplib::Request& req;
  httplib::Response& res;
  std::string route;                  // "docs/12/file"
  std::vector<std::string> segments;  // {"docs", "12", "file"}
};

// JSON bodies larger than this are refused with 413 "too_large".
inline constexpr std::size_t kMaxJsonBody = 1024 * 1024;
inline constexpr std::size_t kMaxTtsChars = 5000;

void reply_json(httplib::Response& res, int status, const json& body);
void reply_error(httplib::Response& res, int status, const std::string& code);

// The body as a JSON object; on failure the reply is already set.
std::optional<json> read_json_body(Call& call);
// A string member, or none when absent or not a string.
std::optional<std::string> string_member(const json& body, const char* key);

// The signed-in user's id from the bearer header or the token query piece, else a 401 reply
// "unauthorized" is set and none answered. Takes the lock itself.
std::optional<std::int64_t> authenticate(Context& ctx, Call& call);
std::string bearer_or_query_token(const httplib::Request& req);

// A positive decimal id (digits only, within range), else none.
std::optional<std::int64_t> read_id(std::string_view text);
std::string now_text();    // "YYYY-MM-DD HH:MM:SS" in UTC
std::string today_text();  // "YYYY-MM-DD" in UTC
std::int64_t now_seconds();
std::string trim_white_space(std::string_view text);

json user_json(const Context& ctx, const User& user);

// Route handlers, one group per file.
void handle_auth(Context& ctx, Call& call);
void handle_tts(Context& ctx, Call& call);
void handle_docs(Context& ctx, Call& call);
void handle_categories(Context& ctx, Call& call);
void handle_voices(Context& ctx, Call& call);
void handle_artifacts(Context& ctx, Call& call);
void handle_webui_version(Context& ctx, Call& call);
void serve_webui_file(Context& ctx, const httplib::Request& req, httplib::Response& res);
void register_admin_routes(Context& ctx, httplib::Server& server);

// Seeds the data folder on first start (the speech rule set).
void seed_data_dir(const Context& ctx);

}  // namespace devsvc
