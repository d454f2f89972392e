#include "state/library_index.hpp"

#include <utility>

#include "state/record_reader.hpp"
#include "state/state_files.hpp"
#include "util/json.hpp"

namespace zelt {

namespace {

Result<Category> read_category(const Json& value) {
  Category c;
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct Category",
      {
          {"id", [&](const Json& v) { return record::read_string(v, c.id); }},
          {"name", [&](const Json& v) { return record::read_string(v, c.name); }},
      },
      /*accept_array=*/false));
  return c;
}

Result<DocMeta> read_doc_meta(const Json& value) {
  DocMeta d;
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct DocMeta",
      {
          {"id", [&](const Json& v) { return record::read_string(v, d.id); }},
          {"remoteId", [&](const Json& v) { return record::read_optional_i64(v, d.remote_id); }},
          {"title", [&](const Json& v) { return record::read_string(v, d.title); }},
          {"author", [&](const Json& v) { return record::read_string(v, d.author); }},
          {"ext", [&](const Json& v) { return record::read_string(v, d.ext); }},
          {"size", [&](const Json& v) { return record::read_u64(v, d.size); }},
          {"addedAt", [&](const Json& v) { return record::read_string(v, d.added_at); }},
          {"categoryId",
           [&](const Json& v) { return record::read_optional_string(v, d.category_id); }},
          {"progressChunk", [&](const Json& v) { return record::read_u32(v, d.progress_chunk); }},
          {"progressSec", [&](const Json& v) { return record::read_f64(v, d.progress_sec); }},
          {"audioReady", [&](const Json& v) { return record::read_bool(v, d.audio_ready); }},
          {"lastOpenedAt",
           [&](const Json& v) { return record::read_optional_string(v, d.last_opened_at); }},
          {"titleCustom", [&](const Json& v) { return record::read_bool(v, d.title_custom); }},
          {"nChars", [&](const Json& v) { return record::read_u64(v, d.n_chars); }},
          {"nChunks", [&](const Json& v) { return record::read_u32(v, d.n_chunks); }},
      },
      /*accept_array=*/false));
  return d;
}

Result<Index> read_index_value(const Json& value) {
  Index index;
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct Index",
      {
          {"categories",
           [&](const Json& v) {
             return record::read_list<Category>(v, "a sequence of struct Category", read_category,
                                                index.categories);
           }},
          {"docs",
           [&](const Json& v) {
             return record::read_list<DocMeta>(v, "a sequence of struct DocMeta", read_doc_meta,
                                               index.docs);
           }},
      },
      /*accept_array=*/false));
  return index;
}

// A record with the values that do not read dropped, then read: one bad value does not lose the
// rest of the record.
template <class Read>
auto read_readable_fields(const Json& record, Read read) -> decltype(read(record)) {
  if (!record.is_object()) return fail(json_invalid_type(record, "a record"));
  Json kept = Json::object();
  for (const auto& [key, value] : record.items()) {
    if (read(Json{{key, value}})) kept[key] = value;
  }
  return read(kept);
}

// Reads JSON text as far as it goes, keeping every value that was whole before the text was cut
// short or damaged. A list cut short keeps its whole elements and loses the one it was in (a
// record with part of its fields); any other value cut short keeps its whole members. The
// members of the outer object are kept in order, a key given twice twice.
class WholeValuesSax final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool b) override { return put(Json(b)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& s) override { return put(Json(std::move(s))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    open_.back().key = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // The outer object's members that were whole, or with what was whole of them.
  std::vector<std::pair<std::string, Json>> outer_members() && {
    while (open_.size() > 1) {
      Open cut = std::move(open_.back());
      open_.pop_back();
      if (!open_.back().is_list) add(open_.back(), std::move(cut).value());
    }
    if (open_.empty() || open_[0].is_list) return {};
    return std::move(open_[0].members);
  }

 private:
  static constexpr std::size_t kMaxDepth = 64;

  struct Open {
    bool is_list = false;
    std::vector<std::pair<std::string, Json>> members;
    Json items = Json::array();
    std::string key;

    Json value() && {
      if (is_list) return std::move(items);
      Json object = Json::object();
      for (auto& [k, v] : members) object[k] = std::move(v);  // inside a record the last wins
      return object;
    }
  };

  static void add(Open& parent, Json value) {
    if (parent.is_list) {
      parent.items.push_back(std::move(value));
    } else {
      parent.members.emplace_back(std::move(parent.key), std::move(value));
    }
  }

  bool put(Json value) {
    if (open_.empty() || whole_) return false;  // only an outer object is read
    add(open_.back(), std::move(value));
    return true;
  }

  bool open(bool is_list) {
    if (whole_ || open_.size() >= kMaxDepth || (open_.empty() && is_list)) return false;
    open_.push_back(Open{is_list, {}, Json::array(), {}});
    return true;
  }

  bool close() {
    if (open_.size() == 1) {
      whole_ = true;  // the outer object stays open here, its members in order
      return true;
    }
    Open done = std::move(open_.back());
    open_.pop_back();
    add(open_.back(), std::move(done).value());
    return true;
  }

  std::vector<Open> open_;
  bool whole_ = false;
};

template <class T, class Read>
void salvage_list(const Json& list, Read read, std::vector<T>& out) {
  if (!list.is_array()) return;
  for (const Json& record : list) {
    if (auto item = read_readable_fields(record, read)) out.push_back(std::move(*item));
  }
}

}  // namespace

Index salvage_index(std::string_view json_text) {
  // Not the strict reader: a key given twice must not lose the whole file, and a file cut short
  // or damaged in the middle still holds the records before the damage.
  WholeValuesSax sax;
  try {
    (void)Json::sax_parse(json_text.begin(), json_text.end(), &sax, Json::input_format_t::json,
                          /*strict=*/false);
  } catch (const std::exception&) {
    // What was read before stays.
  }
  Index index;
  for (auto& [key, value] : std::move(sax).outer_members()) {
    if (key == "categories") salvage_list(value, read_category, index.categories);
    if (key == "docs") salvage_list(value, read_doc_meta, index.docs);
  }
  return index;
}

const DocMeta* find_entry(const Index& index, std::string_view id) {
  for (const DocMeta& d : index.docs)
    if (d.id == id) return &d;
  return nullptr;
}

DocMeta* find_entry(Index& index, std::string_view id) {
  return const_cast<DocMeta*>(find_entry(std::as_const(index), id));
}

Result<Index> read_index(std::string_view json_text) {
  ZELT_TRY(Json value, parse_json_strict(json_text));
  return read_index_value(value);
}

Result<Index> load_index(const std::filesystem::path& path) {
  ZELT_TRY(std::string text, read_file_text(path));
  return read_index(text);
}

Index load_index_or_empty(const std::filesystem::path& path) {
  if (auto index = load_index(path)) return std::move(*index);
  set_aside_unreadable(path);
  return Index{};
}

OrderedJson category_to_json(const Category& category) {
  OrderedJson j = OrderedJson::object();
  j["id"] = category.id;
  j["name"] = category.name;
  return j;
}

OrderedJson doc_meta_to_json(const DocMeta& d) {
  OrderedJson j = OrderedJson::object();
  j["id"] = d.id;
  j["remoteId"] = d.remote_id ? OrderedJson(*d.remote_id) : OrderedJson(nullptr);
  j["title"] = d.title;
  j["author"] = d.author;
  j["ext"] = d.ext;
  j["size"] = d.size;
  j["addedAt"] = d.added_at;
  j["categoryId"] = d.category_id ? OrderedJson(*d.category_id) : OrderedJson(nullptr);
  j["progressChunk"] = d.progress_chunk;
  j["progressSec"] = d.progress_sec;
  j["audioReady"] = d.audio_ready;
  j["lastOpenedAt"] = d.last_opened_at ? OrderedJson(*d.last_opened_at) : OrderedJson(nullptr);
  j["titleCustom"] = d.title_custom;
  j["nChars"] = d.n_chars;
  j["nChunks"] = d.n_chunks;
  return j;
}

OrderedJson index_to_json(const Index& index) {
  OrderedJson categories = OrderedJson::array();
  for (const auto& c : index.categories) categories.push_back(category_to_json(c));
  OrderedJson docs = OrderedJson::array();
  for (const auto& d : index.docs) docs.push_back(doc_meta_to_json(d));
  OrderedJson j = OrderedJson::object();
  j["categories"] = std::move(categories);
  j["docs"] = std::move(docs);
  return j;
}

}  // namespace zelt
