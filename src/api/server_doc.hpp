#pragma once
// The service's records of cloud documents: one document (`ServerDoc`), the one-field reply of
// the routes on a single document (`docs_route::R`) and the document list (`DocsReply`).
//
// Readers follow the service's snake_case keys: absent keys take their defaults, unknown keys
// are skipped, a key given twice or a value of the wrong type makes the whole reply unreadable.
// A fault reads like the JSON reader's own messages and ends with a position
// ("missing field `doc` at line 1 column 2").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

struct ServerDoc {
  std::int64_t id = 0;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category_name;
  std::string title;
  std::string author;
  std::string ext;  // of the stored original, without the dot
  // None when the record does not say; 0 is an empty original.
  std::optional<std::int64_t> size;
  std::string created_at;

  bool operator==(const ServerDoc&) const = default;
};

namespace docs_route {

// The reply of "docs" (POST) and "docs/<id>" (GET, PUT): its one required key, doc.
struct R {
  ServerDoc doc;
};

}  // namespace docs_route

// The reply of the document list; the reply may also be an array whose one element is the list.
struct DocsReply {
  std::vector<ServerDoc> docs;
};

// One ServerDoc from a parsed value; the fault has no position (the caller adds it).
Result<ServerDoc> read_server_doc(const Json& value);

// Whole reply bodies.
Result<docs_route::R> read_doc_route_reply(std::string_view body);
Result<DocsReply> read_docs_reply(std::string_view body);

// All eight keys in the record's order, null for an absent category.
OrderedJson server_doc_to_json(const ServerDoc& doc);

}  // namespace zelt
