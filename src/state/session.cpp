#include "state/session.hpp"

#include "state/record_reader.hpp"
#include "util/json.hpp"

namespace zelt {

std::uint64_t session_user_id(const Json& user) {
  if (!user.is_object()) return 0;
  auto it = user.find("id");
  if (it == user.end()) return 0;
  auto id = json_i64(*it);
  if (!id || *id < 1) return 0;
  return static_cast<std::uint64_t>(*id);
}

namespace {

constexpr const char* kSealedKey = "sealed";

Status read_token_member(const Json& v, StoredSession& out) {
  if (v.is_null()) return {};
  if (v.is_string()) {
    out.plain_token = v.get<std::string>();
    return {};
  }
  if (v.is_object()) {
    std::string sealed;
    bool seen = false;
    ZELT_TRY_STATUS(record::read_fields(v, "protected token",
                                        {{kSealedKey,
                                          [&](const Json& s) {
                                            seen = true;
                                            return record::read_string(s, sealed);
                                          }}},
                                        /*accept_array=*/false));
    if (!seen) return fail(json_missing_field(kSealedKey));
    out.sealed_token = std::move(sealed);
    return {};
  }
  return fail(json_invalid_type(v, "a string, a protected token or null"));
}

}  // namespace

Result<StoredSession> read_session(std::string_view json_text) {
  ZELT_TRY(Json value, parse_json_strict(json_text));
  StoredSession s;
  ZELT_TRY_STATUS(
      record::read_fields(value, "struct Session",
                          {
                              {"token", [&](const Json& v) { return read_token_member(v, s); }},
                              {"user",
                               [&](const Json& v) -> Status {
                                 s.user = v;
                                 return {};
                               }},
                          },
                          /*accept_array=*/false));
  return s;
}

Json sealed_token_json(std::string sealed) {
  Json j = Json::object();
  j[kSealedKey] = std::move(sealed);
  return j;
}

Json session_to_json(const Json& stored_token, const Json& user) {
  // Members in key order: "token" comes before "user", as the file has them.
  Json j = Json::object();
  j["token"] = stored_token;
  j["user"] = user;
  return j;
}

}  // namespace zelt
