#include "api/server_doc.hpp"

#include "state/record_reader.hpp"

namespace zelt {

namespace {

// A record fault found after the text parsed: the reader's text with the end of the value.
template <class T>
Result<T> with_position(Result<T> r, std::string_view body) {
  if (!r) return fail(r.error() + json_end_position(body));
  return r;
}

Result<docs_route::R> read_r(const Json& value) {
  docs_route::R r;
  bool seen = false;
  ZELT_TRY_STATUS(record::read_fields(value, "struct R",
                                      {{"doc",
                                        [&](const Json& v) -> Status {
                                          ZELT_TRY(r.doc, read_server_doc(v));
                                          seen = true;
                                          return {};
                                        }}},
                                      /*accept_array=*/true));
  if (!seen) {
    if (value.is_array()) return fail(json_invalid_length(0, "struct R with 1 element"));
    return fail(json_missing_field("doc"));
  }
  return r;
}

Result<DocsReply> read_docs(const Json& value) {
  DocsReply reply;
  bool seen = false;
  ZELT_TRY_STATUS(record::read_fields(value, "struct DocsReply",
                                      {{"docs",
                                        [&](const Json& v) -> Status {
                                          if (!v.is_array())
                                            return fail(json_invalid_type(v, "a sequence"));
                                          std::vector<ServerDoc> docs;
                                          docs.reserve(v.size());
                                          for (std::size_t i = 0; i < v.size(); ++i) {
                                            auto doc = read_server_doc(v[i]);
                                            if (!doc)
                                              return fail("[" + std::to_string(i) + "]." +
                                                          doc.error());
                                            docs.push_back(std::move(*doc));
                                          }
                                          reply.docs = std::move(docs);
                                          seen = true;
                                          return {};
                                        }}},
                                      /*accept_array=*/true));
  if (!seen) {
    if (value.is_array()) return fail(json_invalid_length(0, "struct DocsReply with 1 element"));
    return fail(json_missing_field("docs"));
  }
  return reply;
}

}  // namespace

Result<ServerDoc> read_server_doc(const Json& value) {
  ServerDoc d;
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct ServerDoc",
      {
          {"id", [&](const Json& v) { return record::read_i64(v, d.id); }},
          {"category_id",
           [&](const Json& v) { return record::read_optional_i64(v, d.category_id); }},
          {"category_name",
           [&](const Json& v) { return record::read_optional_string(v, d.category_name); }},
          {"title", [&](const Json& v) { return record::read_string(v, d.title); }},
          {"author", [&](const Json& v) { return record::read_string(v, d.author); }},
          {"ext", [&](const Json& v) { return record::read_string(v, d.ext); }},
          {"size",
           [&](const Json& v) -> Status {
             std::int64_t n = 0;
             ZELT_TRY_STATUS(record::read_i64(v, n));
             d.size = n;
             return {};
           }},
          {"created_at", [&](const Json& v) { return record::read_string(v, d.created_at); }},
      },
      /*accept_array=*/true));
  return d;
}

Result<docs_route::R> read_doc_route_reply(std::string_view body) {
  ZELT_TRY(Json value, parse_json_strict(body));
  return with_position(read_r(value), body);
}

Result<DocsReply> read_docs_reply(std::string_view body) {
  ZELT_TRY(Json value, parse_json_strict(body));
  return with_position(read_docs(value), body);
}

OrderedJson server_doc_to_json(const ServerDoc& d) {
  OrderedJson j = OrderedJson::object();
  j["id"] = d.id;
  j["category_id"] = d.category_id ? OrderedJson(*d.category_id) : OrderedJson(nullptr);
  j["category_name"] = d.category_name ? OrderedJson(*d.category_name) : OrderedJson(nullptr);
  j["title"] = d.title;
  j["author"] = d.author;
  j["ext"] = d.ext;
  j["size"] = d.size.value_or(0);
  j["created_at"] = d.created_at;
  return j;
}

}  // namespace zelt
