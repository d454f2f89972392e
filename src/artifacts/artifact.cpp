#include "artifacts/artifact.hpp"

#include "state/record_reader.hpp"

namespace zelt {

using record::Field;

namespace {

Status read_i64(const Json& v, std::int64_t& out) {
  auto n = json_i64(v);
  if (!n) return fail(json_invalid_type(v, "i64"));
  out = *n;
  return {};
}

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

Status read_artifacts(const Json& v, std::vector<Artifact>& out) {
  if (!v.is_array()) return fail(json_invalid_type(v, "a sequence"));
  std::vector<Artifact> list;
  list.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto item = read_artifact(v[i]);
    if (!item) return fail("[" + std::to_string(i) + "]." + item.error());
    list.push_back(std::move(*item));
  }
  out = std::move(list);
  return {};
}

OrderedJson texts_to_json(const I18nTexts& texts) {
  OrderedJson j = OrderedJson::object();
  for (const auto& [key, text] : texts) j[key] = text;
  return j;
}

}  // namespace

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
          {"visible", [&](const Json& v) { return read_i64(v, a.visible); }},
          {"lang", [&](const Json& v) { return record::read_string(v, a.lang); }},
          {"tts", [&](const Json& v) { return record::read_string(v, a.tts); }},
          {"priority", [&](const Json& v) { return read_i64(v, a.priority); }},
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
          {"artifacts", [&](const Json& v) { return read_artifacts(v, s.artifacts); }},
      },
      /*accept_array=*/true));
  return s;
}

Result<ArtifactSet> parse_artifact_set(std::string_view text) {
  ZELT_TRY(Json value, parse_json_strict(text));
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
