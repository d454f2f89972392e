#include "parse/content.hpp"

#include <charconv>

#include "state/app_state.hpp"
#include "state/state_files.hpp"
#include "util/json.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

// The content file and the replies are written straight from the records, in the form the
// JSON writers give a value tree of them (pretty for the file, compact for replies), without
// building one: a tree of a large book takes several times its text in memory.
struct RecordWriter {
  std::string& out;
  bool pretty;

  void newline(std::size_t level) {
    if (!pretty) return;
    out += '\n';
    out.append(level * 2, ' ');
  }
  // A member's key, after the separator from the one before.
  void key(std::string_view name, std::size_t level, bool first) {
    if (!first) out += ',';
    newline(level);
    out += '"';
    out += name;  // plain ASCII names
    out += pretty ? "\": " : "\":";
  }
  void number(std::uint64_t n) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, r.ptr);
  }
  void boolean(bool b) { out += b ? "true" : "false"; }
  void string(std::string_view s) { append_json_string(out, s); }

  // An array of records at `level`, each written by `one(item, level + 1)`; `after_each` runs
  // between records.
  template <class T, class One, class After>
  void array(const std::vector<T>& items, std::size_t level, One one, After after_each) {
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const T& item : items) {
      if (!first) out += ',';
      first = false;
      newline(level + 1);
      one(item, level + 1);
      after_each();
    }
    newline(level);
    out += ']';
  }
  template <class T, class One>
  void array(const std::vector<T>& items, std::size_t level, One one) {
    array(items, level, one, [] {});
  }

  void toc_entry(const TocEntry& e, std::size_t level) {
    out += '{';
    key("level", level + 1, true);
    number(e.level);
    key("title", level + 1, false);
    string(e.title);
    key("chunk", level + 1, false);
    number(e.chunk);
    newline(level);
    out += '}';
  }
  void omitted(const Omitted& o, std::size_t level) {
    out += '{';
    key("at", level + 1, true);
    number(o.at);
    key("len", level + 1, false);
    number(o.len);
    key("s", level + 1, false);
    string(o.s);
    key("kind", level + 1, false);
    string(o.kind);
    newline(level);
    out += '}';
  }
  void chunk(const Chunk& c, std::size_t level) {
    out += '{';
    key("i", level + 1, true);
    number(c.i);
    key("text", level + 1, false);
    string(c.text);
    key("skip", level + 1, false);
    boolean(c.skip);
    key("heading", level + 1, false);
    number(c.heading);
    key("omitted", level + 1, false);
    array(c.omitted, level + 1, [&](const Omitted& o, std::size_t l) { omitted(o, l); });
    newline(level);
    out += '}';
  }
  void toc(const std::vector<TocEntry>& entries, std::size_t level) {
    array(entries, level, [&](const TocEntry& e, std::size_t l) { toc_entry(e, l); });
  }
  template <class After>
  void chunks(const std::vector<Chunk>& list, std::size_t level, After after_each) {
    array(
        list, level, [&](const Chunk& c, std::size_t l) { chunk(c, l); }, after_each);
  }
};

// A rough size of the compact form, to reserve a reply at once.
std::size_t compact_size_hint(const std::vector<TocEntry>& toc, const std::vector<Chunk>& chunks) {
  std::size_t n = 64;
  for (const TocEntry& e : toc) n += e.title.size() + 40;
  for (const Chunk& c : chunks) {
    n += c.text.size() + 64;
    for (const Omitted& o : c.omitted) n += o.s.size() + 40;
  }
  return n;
}

}  // namespace

std::filesystem::path doc_content_path(const AppState& state, std::string_view id) {
  return state.docs_dir() / (std::string(id) + ".json");
}

std::filesystem::path doc_content_path(const AppState& state, const std::string& library,
                                       std::string_view id) {
  return state.docs_dir_of(library) / (std::string(id) + ".json");
}

std::filesystem::path doc_original_path(const AppState& state, std::string_view id,
                                        std::string_view ext) {
  return state.docs_dir() / (std::string(id) + "." + std::string(ext));
}

bool plain_file_component(std::string_view s) {
  return s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

Result<std::optional<DocContent>> read_doc_content_file(const std::filesystem::path& path) {
  ZELT_TRY(const std::optional<std::string> text, read_stored_file(path));
  if (!text) return std::nullopt;
  return read_doc_content(*text);
}

std::optional<DocContent> load_doc_content(const std::filesystem::path& path) {
  return read_doc_content_file(path).value_or(std::nullopt);
}

Status save_doc_content(const std::filesystem::path& path, const DocContent& content) {
  return write_json_file_with(path, [&](JsonTextSink& sink) {
    RecordWriter w{sink.text, true};
    sink.text += '{';
    w.key("toc", 1, true);
    w.toc(content.toc, 1);
    w.key("chunks", 1, false);
    w.chunks(content.chunks, 1, [&] { spill_json_text(sink); });
    w.newline(0);
    sink.text += '}';
  });
}

void serialize_doc_meta(const DocMeta& meta, std::string& reply) {
  reply += to_compact_json(doc_meta_to_json(meta));
}

// The reply is written straight into one string: a long book's chunks would otherwise be built
// as a JSON value first, which costs several times the writing itself.
std::string serialize_doc_payload(DocPayload payload) {
  std::string reply = "{\"meta\":";
  serialize_doc_meta(payload.meta, reply);
  reply.reserve(reply.size() + compact_size_hint(payload.toc, payload.chunks));
  RecordWriter w{reply, false};
  reply += ",\"toc\":";
  w.toc(payload.toc, 0);
  reply += ",\"chunks\":";
  w.chunks(payload.chunks, 0, [] {});
  reply += '}';
  return reply;
}

std::uint64_t count_doc_chars(const std::vector<Chunk>& chunks) {
  std::uint64_t n = 0;
  for (const Chunk& c : chunks) n += count_scalars(c.text);
  return n;
}

}  // namespace zelt
