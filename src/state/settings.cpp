#include "state/settings.hpp"

#include "state/record_reader.hpp"
#include "util/json.hpp"

namespace zelt {

using record::Field;

Result<SkipConfig> read_skip_config(const Json& value) {
  SkipConfig s;
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct SkipConfig",
      {
          {"urls", [&](const Json& v) { return record::read_bool(v, s.urls); }},
          {"emails", [&](const Json& v) { return record::read_bool(v, s.emails); }},
          {"code", [&](const Json& v) { return record::read_bool(v, s.code); }},
          {"quotes", [&](const Json& v) { return record::read_bool(v, s.quotes); }},
          {"footnotes", [&](const Json& v) { return record::read_bool(v, s.footnotes); }},
          {"numbers", [&](const Json& v) { return record::read_bool(v, s.numbers); }},
          {"tables", [&](const Json& v) { return record::read_bool(v, s.tables); }},
          {"headers", [&](const Json& v) { return record::read_bool(v, s.headers); }},
      },
      /*accept_array=*/true));
  return s;
}

Result<Settings> read_settings(const Json& value) {
  Settings s = Settings::defaults();
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct Settings",
      {
          {"lang", [&](const Json& v) { return record::read_string(v, s.lang); }},
          {"voice", [&](const Json& v) { return record::read_string(v, s.voice); }},
          {"role", [&](const Json& v) { return record::read_string(v, s.role); }},
          {"speed", [&](const Json& v) { return record::read_f64(v, s.speed); }},
          {"volume", [&](const Json& v) { return record::read_f64(v, s.volume); }},
          {"audioFormat", [&](const Json& v) { return record::read_string(v, s.audio_format); }},
          {"audioFormatMigrated",
           [&](const Json& v) { return record::read_bool(v, s.audio_format_migrated); }},
          {"maxChunkLen", [&](const Json& v) { return record::read_u64(v, s.max_chunk_len); }},
          {"serverUrl", [&](const Json& v) { return record::read_string(v, s.server_url); }},
          {"autoUpdateWebui",
           [&](const Json& v) { return record::read_bool(v, s.auto_update_webui); }},
          {"skip",
           [&](const Json& v) -> Status {
             ZELT_TRY(s.skip, read_skip_config(v));
             return {};
           }},
          {"voiceLang", [&](const Json& v) { return record::read_string(v, s.voice_lang); }},
          {"showOmitted", [&](const Json& v) { return record::read_bool(v, s.show_omitted); }},
          {"artifactOptIn",
           [&](const Json& v) { return record::read_string_list(v, s.artifact_opt_in); }},
          {"ttsOnImport", [&](const Json& v) { return record::read_bool(v, s.tts_on_import); }},
          {"headingDelay", [&](const Json& v) { return record::read_f64(v, s.heading_delay); }},
          {"theme", [&](const Json& v) { return record::read_string(v, s.theme); }},
      },
      /*accept_array=*/true));
  return s;
}

Result<Settings> read_settings(std::string_view json_text) {
  ZELT_TRY(Json value, parse_json_strict(json_text));
  return read_settings(value);
}

OrderedJson settings_to_json(const Settings& s) {
  OrderedJson skip = OrderedJson::object();
  skip["urls"] = s.skip.urls;
  skip["emails"] = s.skip.emails;
  skip["code"] = s.skip.code;
  skip["quotes"] = s.skip.quotes;
  skip["footnotes"] = s.skip.footnotes;
  skip["numbers"] = s.skip.numbers;
  skip["tables"] = s.skip.tables;
  skip["headers"] = s.skip.headers;

  OrderedJson j = OrderedJson::object();
  j["lang"] = s.lang;
  j["voice"] = s.voice;
  j["role"] = s.role;
  j["speed"] = s.speed;
  j["volume"] = s.volume;
  j["audioFormat"] = s.audio_format;
  j["audioFormatMigrated"] = s.audio_format_migrated;
  j["maxChunkLen"] = s.max_chunk_len;
  j["serverUrl"] = s.server_url;
  j["autoUpdateWebui"] = s.auto_update_webui;
  j["skip"] = std::move(skip);
  j["voiceLang"] = s.voice_lang;
  j["showOmitted"] = s.show_omitted;
  j["artifactOptIn"] = s.artifact_opt_in;
  j["ttsOnImport"] = s.tts_on_import;
  j["headingDelay"] = s.heading_delay;
  j["theme"] = s.theme;
  return j;
}

Status save_settings(const std::filesystem::path& path, const Settings& settings) {
  return write_json_file(path, settings_to_json(settings));
}

std::string serialize_settings(const Settings& settings) {
  return to_compact_json(settings_to_json(settings));
}

}  // namespace zelt
