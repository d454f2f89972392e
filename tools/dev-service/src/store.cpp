/*
 * Persists the whole Store as one JSON document. store_to_json and store_from_json map each field
 * by name. load_store reads the file, treating a missing file as an empty Store, and save_store
 * rewrites it through write_file_atomic. A missing key or wrong type while loading throws inside
 * nlohmann::json and becomes an error naming the file, so a damaged file is never half loaded. The
 * lookup helpers search users linearly and return pointers into store.users.
 */
#include "store.hpp"

#include <nlohmann/json.hpp>

#include "files.hpp"

namespace devsvc {
namespace {

using nlohmann::json;

// An absent category becomes JSON null, which store_from_json reads back as no value.
json optional_int(const std::optional<std::int64_t>& value) {
  return value ? json(*value) : json(nullptr);
}

json store_to_json(const Store& s) {
  json j = json::object();
  j["next_user_id"] = s.next_user_id;
  j["next_doc_id"] = s.next_doc_id;
  j["next_category_id"] = s.next_category_id;
  j["users"] = json::array();
  for (const User& u : s.users) {
    j["users"].push_back({{"id", u.id},
                          {"email", u.email},
                          {"name", u.name},
                          {"salt", u.password.salt},
                          {"hash", u.password.hash},
                          {"iterations", u.password.iterations},
                          {"confirmed", u.confirmed},
                          {"created_at", u.created_at}});
  }
  j["sessions"] = json::object();
  // Sessions become an object keyed by session hash, each mapped to one user id.
  for (const auto& [hash, user_id] : s.sessions) j["sessions"][hash] = user_id;
  j["codes"] = json::array();
  for (const Code& c : s.codes) {
    j["codes"].push_back(
        {{"hash", c.hash}, {"user_id", c.user_id}, {"kind", c.kind}, {"expires", c.expires}});
  }
  j["docs"] = json::array();
  for (const Doc& d : s.docs) {
    j["docs"].push_back({{"id", d.id},
                         {"user_id", d.user_id},
                         {"category_id", optional_int(d.category_id)},
                         {"title", d.title},
                         {"author", d.author},
                         {"ext", d.ext},
                         {"size", d.size},
                         {"created_at", d.created_at}});
  }
  j["categories"] = json::array();
  for (const Category& c : s.categories) {
    j["categories"].push_back({{"id", c.id}, {"user_id", c.user_id}, {"name", c.name}});
  }
  j["usage"] = json::array();
  // The usage map is keyed by a numeric user id, so it is written as an array of records carrying
  // user_id.
  for (const auto& [user_id, u] : s.usage) {
    j["usage"].push_back({{"user_id", user_id},
                          {"days", u.days},
                          {"total_chars", u.total_chars},
                          {"total_bytes", u.total_bytes}});
  }
  return j;
}

Store store_from_json(const json& j) {
  Store s;
  s.next_user_id = j.at("next_user_id").get<std::int64_t>();
  s.next_doc_id = j.at("next_doc_id").get<std::int64_t>();
  s.next_category_id = j.at("next_category_id").get<std::int64_t>();
  for (const json& u : j.at("users")) {
    User user;
    user.id = u.at("id").get<std::int64_t>();
    user.email = u.at("email").get<std::string>();
    user.name = u.at("name").get<std::string>();
    user.password.salt = u.at("salt").get<std::string>();
    user.password.hash = u.at("hash").get<std::string>();
    user.password.iterations = u.at("iterations").get<std::uint32_t>();
    user.confirmed = u.at("confirmed").get<bool>();
    user.created_at = u.at("created_at").get<std::string>();
    s.users.push_back(std::move(user));
  }
  // items() yields key and value pairs of the sessions object; each value must hold an integer, or
  // get throws.
  for (const auto& [hash, user_id] : j.at("sessions").items()) {
    s.sessions[hash] = user_id.get<std::int64_t>();
  }
  for (const json& c : j.at("codes")) {
    s.codes.push_back({c.at("hash").get<std::string>(), c.at("user_id").get<std::int64_t>(),
                       c.at("kind").get<std::string>(), c.at("expires").get<std::int64_t>()});
  }
  for (const json& d : j.at("docs")) {
    Doc doc;
    doc.id = d.at("id").get<std::int64_t>();
    doc.user_id = d.at("user_id").get<std::int64_t>();
    // category_id must be present even when null, since at() throws on a missing key.
    if (!d.at("category_id").is_null()) doc.category_id = d.at("category_id").get<std::int64_t>();
    doc.title = d.at("title").get<std::string>();
    doc.author = d.at("author").get<std::string>();
    doc.ext = d.at("ext").get<std::string>();
    doc.size = d.at("size").get<std::int64_t>();
    doc.created_at = d.at("created_at").get<std::string>();
    s.docs.push_back(std::move(doc));
  }
  for (const json& c : j.at("categories")) {
    s.categories.push_back({c.at("id").get<std::int64_t>(), c.at("user_id").get<std::int64_t>(),
                            c.at("name").get<std::string>()});
  }
  for (const json& u : j.at("usage")) {
    UsageRecord record;
    record.days = u.at("days").get<std::map<std::string, std::int64_t>>();
    record.total_chars = u.at("total_chars").get<std::int64_t>();
    record.total_bytes = u.at("total_bytes").get<std::int64_t>();
    // If user_id repeats in the file, the last record wins.
    s.usage[u.at("user_id").get<std::int64_t>()] = std::move(record);
  }
  return s;
}

}  // namespace

std::expected<Store, std::string> load_store(const std::filesystem::path& file) {
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, starts from an empty Store. Read
  // errors on an existing file are passed up.
  if (!std::filesystem::exists(file, ec)) return Store{};
  auto text = read_file(file);
  if (!text) return std::unexpected(text.error());
  try {
    // parse throws on malformed text, and at and get throw on missing keys or wrong types. All of
    // these are json::exception and are caught below.
    return store_from_json(json::parse(*text));
  } catch (const json::exception& e) {
    return std::unexpected(file.filename().string() + " is unreadable: " + e.what());
  }
}

std::expected<void, std::string> save_store(const Store& store, const std::filesystem::path& file) {
  // Written with a two-space indent and a final newline. error_handler_t::replace swaps invalid
  // UTF-8 in strings for U+FFFD instead of throwing, so text content cannot make dump fail.
  return write_file_atomic(
      file, store_to_json(store).dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

// Only A–Z change; other bytes, including UTF-8, pass through, so matching ignores case for ASCII
// letters only.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Both sides are lowercased before comparing, and the first match in store order wins.
User* find_user_by_email(Store& store, const std::string& email) {
  const std::string wanted = lower_ascii(email);
  for (User& u : store.users) {
    if (lower_ascii(u.email) == wanted) return &u;
  }
  return nullptr;
}

User* find_user(Store& store, std::int64_t id) {
  for (User& u : store.users) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

}  // namespace devsvc
