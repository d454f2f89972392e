#pragma once
// The service's records: accounts, sessions, letters' codes, documents, categories and usage.
// The whole store is one JSON file in the data folder, rewritten after every change.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crypto.hpp"

namespace devsvc {

struct User {
  std::int64_t id = 0;
  std::string email;  // as registered; compared without regard to ASCII case
  std::string name;
  PasswordHash password;
  bool confirmed = false;
  std::string created_at;
};

// A one-time code sent in a letter, stored as its SHA-256 like a token.
struct Code {
  std::string hash;
  std::int64_t user_id = 0;
  std::string kind;          // "confirm" or "reset"
  std::int64_t expires = 0;  // seconds since the epoch
};

struct Doc {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::optional<std::int64_t> category_id;
  std::string title;
  std::string author;
  std::string ext;
  std::int64_t size = 0;
  std::string created_at;
};

struct Category {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string name;
};

struct UsageRecord {
  std::map<std::string, std::int64_t> days;  // "YYYY-MM-DD" -> characters synthesised
  std::int64_t total_chars = 0;
  std::int64_t total_bytes = 0;
};

struct Store {
  // Ids start at 1, so a missing id read as 0 never names a record.
  std::int64_t next_user_id = 1;
  std::int64_t next_doc_id = 1;
  std::int64_t next_category_id = 1;
  std::vector<User> users;
  std::map<std::string, std::int64_t> sessions;  // SHA-256 of the token -> user id
  std::vector<Code> codes;
  std::vector<Doc> docs;
  std::vector<Category> categories;
  std::map<std::int64_t, UsageRecord> usage;
  // Letters sent per address (lower-cased), for the rate limit; not kept over restarts.
  std::map<std::string, std::deque<std::int64_t>> letters_sent;
};

std::expected<Store, std::string> load_store(const std::filesystem::path& file);
std::expected<void, std::string> save_store(const Store& store, const std::filesystem::path& file);

std::string lower_ascii(std::string text);
User* find_user_by_email(Store& store, const std::string& email);
User* find_user(Store& store, std::int64_t id);

}  // namespace devsvc
