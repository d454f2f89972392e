#include "parse/content.hpp"

#include <fstream>
#include <sstream>

#include "state/app_state.hpp"
#include "util/json.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

OrderedJson toc_json(const std::vector<TocEntry>& toc) {
  OrderedJson out = OrderedJson::array();
  for (const TocEntry& e : toc) {
    out.push_back(OrderedJson{{"level", e.level}, {"title", e.title}, {"chunk", e.chunk}});
  }
  return out;
}

OrderedJson chunks_json(const std::vector<Chunk>& chunks) {
  OrderedJson out = OrderedJson::array();
  for (const Chunk& c : chunks) {
    OrderedJson omitted = OrderedJson::array();
    for (const Omitted& o : c.omitted) {
      omitted.push_back(OrderedJson{{"at", o.at}, {"len", o.len}, {"s", o.s}, {"kind", o.kind}});
    }
    out.push_back(OrderedJson{{"i", c.i},
                              {"text", c.text},
                              {"skip", c.skip},
                              {"heading", c.heading},
                              {"omitted", std::move(omitted)}});
  }
  return out;
}

}  // namespace

std::filesystem::path doc_content_path(const AppState& state, std::string_view id) {
  return state.docs_dir() / (std::string(id) + ".json");
}

std::filesystem::path doc_content_path(const AppState& state, std::uint64_t user_id,
                                       std::string_view id) {
  return state.data_dir / "docs" / std::to_string(user_id) / (std::string(id) + ".json");
}

std::filesystem::path doc_original_path(const AppState& state, std::string_view id,
                                        std::string_view ext) {
  return state.docs_dir() / (std::string(id) + "." + std::string(ext));
}

bool plain_file_component(std::string_view s) {
  return s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

std::optional<DocContent> load_doc_content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return read_doc_content(ss.view());
}

Status save_doc_content(const std::filesystem::path& path, const DocContent& content) {
  OrderedJson value{{"toc", toc_json(content.toc)}, {"chunks", chunks_json(content.chunks)}};
  return write_json_file(path, value);
}

void serialize_doc_meta(const DocMeta& meta, std::string& reply) {
  reply += to_compact_json(doc_meta_to_json(meta));
}

// The reply is written straight into one string: a long book's chunks would otherwise be built
// as a JSON value first, which costs several times the writing itself.
std::string serialize_doc_payload(DocPayload payload) {
  std::string reply = "{\"meta\":";
  serialize_doc_meta(payload.meta, reply);
  reply += ",\"toc\":[";
  auto number = [&](std::uint64_t n) { reply += std::to_string(n); };
  for (std::size_t i = 0; i < payload.toc.size(); ++i) {
    const TocEntry& e = payload.toc[i];
    reply += i == 0 ? "{\"level\":" : ",{\"level\":";
    number(e.level);
    reply += ",\"title\":";
    append_json_string(reply, e.title);
    reply += ",\"chunk\":";
    number(e.chunk);
    reply += '}';
  }
  reply += "],\"chunks\":[";
  for (std::size_t i = 0; i < payload.chunks.size(); ++i) {
    const Chunk& c = payload.chunks[i];
    reply += i == 0 ? "{\"i\":" : ",{\"i\":";
    number(c.i);
    reply += ",\"text\":";
    append_json_string(reply, c.text);
    reply += c.skip ? ",\"skip\":true,\"heading\":" : ",\"skip\":false,\"heading\":";
    number(c.heading);
    reply += ",\"omitted\":[";
    for (std::size_t k = 0; k < c.omitted.size(); ++k) {
      const Omitted& o = c.omitted[k];
      reply += k == 0 ? "{\"at\":" : ",{\"at\":";
      number(o.at);
      reply += ",\"len\":";
      number(o.len);
      reply += ",\"s\":";
      append_json_string(reply, o.s);
      reply += ",\"kind\":";
      append_json_string(reply, o.kind);
      reply += '}';
    }
    reply += "]}";
  }
  reply += "]}";
  return reply;
}

std::uint64_t count_doc_chars(const std::vector<Chunk>& chunks) {
  std::uint64_t n = 0;
  for (const Chunk& c : chunks) n += count_scalars(c.text);
  return n;
}

}  // namespace zelt
