#include "artifacts/artifact.hpp"

#include <set>

#include "state/record_reader.hpp"

namespace zelt {

using record::Field;

namespace {

Status read_texts(const Json& v, I18nTexts& out) {
  if (!v.is_object()) return fail(json_invalid_type(v, "a map"));
  I18nTexts texts;
  for (const auto& [key, text] : v.items()) {
    if (!text.is_string()) return fail(json_invalid_type(text, "a string"));
    texts[key] = text.get<std::string>();
  }
  out = std::move(texts);
  return {};
}

// The strict reader refuses a key given twice in any object. The two text maps of an artifact
// are the exception: there the later value replaces the earlier one. This walk tells whether
// every repeated key of a document lies inside such a map (and the document is otherwise sound),
// so that it may be read with later values winning.
class RepeatsOnlyInTextMaps {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(number_integer_t) { return value(); }
  bool number_unsigned(number_unsigned_t) { return value(); }
  bool number_float(number_float_t, const string_t&) { return value(); }
  bool string(string_t&) { return value(); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k) {
    Frame& f = frames_.back();
    if (!f.keys.insert(k).second && f.role != Role::TextMap) return false;
    f.key = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Role { Set, List, Artifact, TextMap, Other };
  struct Frame {
    bool object;
    Role role;
    std::set<std::string> keys;
    std::string key;        // of the member being read
    std::size_t index = 0;  // of the element being read
  };

  // What the value that starts now is, from where it stands (object or array form alike).
  Role next_role() {
    if (frames_.empty()) return Role::Set;
    Frame& f = frames_.back();
    const std::size_t index = f.object ? 0 : f.index++;
    switch (f.role) {
      case Role::Set:
        return (f.object ? f.key == "artifacts" : index == 1) ? Role::List : Role::Other;
      case Role::List:
        return Role::Artifact;
      case Role::Artifact:
        if (f.object) {
          return f.key == "name_i18n" || f.key == "description_i18n" ? Role::TextMap : Role::Other;
        }
        return index == 2 || index == 4 ? Role::TextMap : Role::Other;
      default:
        return Role::Other;
    }
  }
  bool value() {
    next_role();
    return true;
  }
  bool open(bool object) {
    if (frames_.size() >= 128) return false;  // the strict reader's nesting limit
    const Role role = next_role();
    frames_.push_back(Frame{object, role, {}, {}, 0});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
};

// The strict reading, or, when its only faults are keys repeated inside text maps, the reading
// with later values winning there.
Result<Json> parse_artifact_json(std::string_view text) {
  auto strict = parse_json_strict(text);
  if (strict || !strict.error().starts_with("duplicate field")) return strict;
  RepeatsOnlyInTextMaps walk;
  if (!Json::sax_parse(text, &walk, Json::input_format_t::json, /*strict=*/true)) return strict;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return strict;
  return value;
}

}  // namespace

OrderedJson texts_to_json(const I18nTexts& texts) {
  OrderedJson j = OrderedJson::object();
  for (const auto& [key, text] : texts) j[key] = text;
  return j;
}

Result<Artifact> read_artifact(const Json& value) {
  Artifact a;
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct Artifact",
      {
          {"slug", [&](const Json& v) { return record::read_string(v, a.slug); }},
          {"name", [&](const Json& v) { return record::read_string(v, a.name); }},
          {"name_i18n", [&](const Json& v) { return read_texts(v, a.name_i18n); }},
          {"description", [&](const Json& v) { return record::read_string(v, a.description); }},
          {"description_i18n", [&](const Json& v) { return read_texts(v, a.description_i18n); }},
          {"pattern", [&](const Json& v) { return record::read_string(v, a.pattern); }},
          {"replacement", [&](const Json& v) { return record::read_string(v, a.replacement); }},
          {"kind", [&](const Json& v) { return record::read_string(v, a.kind); }},
          {"visible", [&](const Json& v) { return record::read_i64(v, a.visible); }},
          {"lang", [&](const Json& v) { return record::read_string(v, a.lang); }},
          {"tts", [&](const Json& v) { return record::read_string(v, a.tts); }},
          {"priority", [&](const Json& v) { return record::read_i64(v, a.priority); }},
      },
      /*accept_array=*/true));
  return a;
}

Result<ArtifactSet> read_artifact_set(const Json& value) {
  ArtifactSet s;
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct ArtifactSet",
      {
          {"rev", [&](const Json& v) { return record::read_string(v, s.rev); }},
          {"artifacts",
           [&](const Json& v) {
             return record::read_list(v, "a sequence", read_artifact, s.artifacts);
           }},
      },
      /*accept_array=*/true));
  return s;
}

Result<ArtifactSet> parse_artifact_set(std::string_view text) {
  ZELT_TRY(Json value, parse_artifact_json(text));
  return read_artifact_set(value);
}

OrderedJson artifact_to_json(const Artifact& a) {
  OrderedJson j = OrderedJson::object();
  j["slug"] = a.slug;
  j["name"] = a.name;
  j["name_i18n"] = texts_to_json(a.name_i18n);
  j["description"] = a.description;
  j["description_i18n"] = texts_to_json(a.description_i18n);
  j["pattern"] = a.pattern;
  j["replacement"] = a.replacement;
  j["kind"] = a.kind;
  j["visible"] = a.visible;
  j["lang"] = a.lang;
  j["tts"] = a.tts;
  j["priority"] = a.priority;
  return j;
}

OrderedJson artifact_set_to_json(const ArtifactSet& set) {
  OrderedJson list = OrderedJson::array();
  for (const Artifact& a : set.artifacts) list.push_back(artifact_to_json(a));
  OrderedJson j = OrderedJson::object();
  j["rev"] = set.rev;
  j["artifacts"] = std::move(list);
  return j;
}

}  // namespace zelt
