#pragma once
// The user settings kept in "settings.json": seventeen keys, written in this order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "state/skip_config.hpp"
#include "util/result.hpp"

namespace zelt {

// Where a local stand-in of the account service listens unless the user names another server.
inline constexpr std::string_view kDefaultServerUrl = "http://127.0.0.1:8787";

struct Settings {
  std::string lang = "ru";
  std::string voice = "alexander";
  std::string role = "neutral";
  double speed = 1.0;
  double volume = 1.0;
  std::string audio_format = "oggopus";
  bool audio_format_migrated = false;
  std::uint64_t max_chunk_len = 350;
  std::string server_url = std::string(kDefaultServerUrl);
  bool auto_update_webui = true;
  SkipConfig skip;
  std::string voice_lang = "ru-RU";
  bool show_omitted = true;
  std::vector<std::string> artifact_opt_in;
  bool tts_on_import = false;
  double heading_delay = 0.5;
  std::string theme = "system";

  // The one source of defaults: every reader fills missing keys from this record.
  static Settings defaults() { return Settings{}; }

  bool operator==(const Settings&) const = default;
};

// Reads settings from JSON text (strict: no byte-order mark, no duplicate key, nothing after the
// value) or from a parsed value. An object or an array of values in key order; missing keys take
// the defaults, unknown keys are skipped; any fault fails the whole reading.
Result<Settings> read_settings(std::string_view json_text);
inline Result<Settings> read_settings(const std::string& json_text) {
  return read_settings(std::string_view(json_text));
}
Result<Settings> read_settings(const nlohmann::json& value);
Result<SkipConfig> read_skip_config(const nlohmann::json& value);

// The record as JSON with its members in key order.
nlohmann::ordered_json settings_to_json(const Settings& settings);

// Writes "settings.json" (pretty, through a temporary file). Failures are not reported: the
// record in memory stays in effect either way.
Status save_settings(const std::filesystem::path& path, const Settings& settings);

// Compact JSON text that the settings commands answer.
std::string serialize_settings(const Settings& settings);

}  // namespace zelt
