#include "tts/voices.hpp"

#include "api/api.hpp"
#include "state/app_state.hpp"
#include "state/record_reader.hpp"

namespace zelt {

const std::vector<Voice>& builtin_voices() {
  using L = std::vector<std::string>;
  static const std::vector<Voice> voices = {
      {"alexander", "Александр", "m", "ru-RU", L{"neutral", "good"}, "neutral"},
      {"anton", "Антон", "m", "ru-RU", L{"neutral", "good"}, "neutral"},
      {"dasha", "Даша", "f", "ru-RU", L{"neutral", "good", "friendly"}, "neutral"},
      {"jane", "Джейн", "f", "ru-RU", L{"neutral", "good", "evil"}, "neutral"},
      {"ermil", "Ермил", "m", "ru-RU", L{"neutral", "good"}, "neutral"},
      {"zhanar_ru", "Жанар", "f", "ru-RU", L{"neutral", "strict", "friendly"}, "neutral"},
      {"zamira_ru", "Замира", "f", "ru-RU", L{"neutral", "strict", "friendly"}, "neutral"},
      {"zahar", "Захар", "m", "ru-RU", L{"neutral", "good"}, "neutral"},
      {"kirill", "Кирилл", "m", "ru-RU", L{"neutral", "strict", "good"}, "neutral"},
      {"lera", "Лера", "f", "ru-RU", L{"neutral", "friendly"}, "neutral"},
      {"madi_ru", "Мади", "m", "ru-RU", L{}, ""},
      {"marina", "Марина", "f", "ru-RU", L{"neutral", "whisper", "friendly"}, "neutral"},
      {"masha", "Маша", "f", "ru-RU", L{"good", "strict", "friendly"}, "good"},
      {"omazh", "Омаж", "f", "ru-RU", L{"neutral", "evil"}, "neutral"},
      {"saule_ru", "Сауле", "f", "ru-RU", L{"neutral", "strict", "whisper"}, "neutral"},
      {"filipp", "Филипп", "m", "ru-RU", L{}, ""},
      {"yulduz_ru", "Юлдуз", "f", "ru-RU", L{"neutral", "strict", "friendly", "whisper"},
       "neutral"},
      {"julia", "Юлия", "f", "ru-RU", L{"neutral", "strict"}, "neutral"},
      {"lea", "Леа", "f", "de-DE", L{}, ""},
      {"john", "Джон", "m", "en-US", L{}, ""},
      {"naomi", "Наоми", "f", "he-IL", L{"modern", "classic"}, "modern"},
      {"amira", "Амира", "f", "kk-KZ", L{}, ""},
      {"zhanar", "Жанар (каз)", "f", "kk-KZ", L{"neutral", "friendly"}, "neutral"},
      {"madi", "Мади (каз)", "m", "kk-KZ", L{}, ""},
      {"saule", "Сауле (каз)", "f", "kk-KZ", L{"neutral", "strict"}, "neutral"},
      {"zamira", "Замира (узб)", "f", "uz-UZ", L{"neutral", "strict", "friendly"}, "neutral"},
      {"nigora", "Нигора", "f", "uz-UZ", L{}, ""},
      {"yulduz", "Юлдуз (узб)", "f", "uz-UZ", L{"neutral", "strict", "friendly", "whisper"},
       "neutral"},
  };
  return voices;
}

namespace {

Status read_voice(const Json& value, Voice& voice) {
  return record::read_fields(
      value, "struct Voice",
      {{"id", [&](const Json& v) { return record::read_string(v, voice.id); }},
       {"label", [&](const Json& v) { return record::read_string(v, voice.label); }},
       {"gender", [&](const Json& v) { return record::read_string(v, voice.gender); }},
       {"lang", [&](const Json& v) { return record::read_string(v, voice.lang); }},
       {"roles", [&](const Json& v) { return record::read_string_list(v, voice.roles); }},
       {"default_role", [&](const Json& v) { return record::read_string(v, voice.default_role); }}},
      /*accept_array=*/false);
}

}  // namespace

Result<std::vector<Voice>> read_voices_reply(std::string_view body) {
  ZELT_TRY(Json value, parse_json_strict(body));
  if (!value.is_object()) return fail(json_invalid_type(value, "struct R"));
  auto it = value.find("voices");
  if (it == value.end()) return fail(json_missing_field("voices"));
  if (!it->is_array()) return fail("voices: " + json_invalid_type(*it, "a sequence"));
  std::vector<Voice> voices(it->size());
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (auto ok = read_voice((*it)[i], voices[i]); !ok)
      return fail("voices[" + std::to_string(i) + "]: " + ok.error());
  }
  return voices;
}

OrderedJson voices_to_json(const std::vector<Voice>& voices) {
  OrderedJson out = OrderedJson::array();
  for (const Voice& v : voices) {
    OrderedJson item;
    item["id"] = v.id;
    item["label"] = v.label;
    item["gender"] = v.gender;
    item["lang"] = v.lang;
    item["roles"] = v.roles;
    item["default_role"] = v.default_role;
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<Voice> list_service_voices(AppState& state, std::chrono::milliseconds timeout) {
  auto client = shared_http_client(state.api_client);
  if (!client) return builtin_voices();
  // The voices are public: neither a bearer header nor a token in the URL.
  HttpRequest request = api_http_request(HttpMethod::Get, api_url(state, "voices", std::nullopt),
                                         std::nullopt, nullptr);
  request.timeout = timeout;
  auto body = api_send(*client, request);
  if (!body) return builtin_voices();
  auto voices = read_voices_reply(*body);
  if (!voices || voices->empty()) return builtin_voices();
  return std::move(*voices);
}

}  // namespace zelt
