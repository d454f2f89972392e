// voices, artifacts and webui/version: the routes a signed-out program calls too.

#include <algorithm>
#include <cstdio>

#include "context.hpp"
#include "crypto.hpp"
#include "files.hpp"
#include "voices.hpp"

namespace devsvc {
namespace {

// Three rules: one that always applies, one the user opts in to, one whose cut stays visible.
// Patterns keep to what every Perl-style engine reads alike: no lookaround, no \b.
const char* const kSeedArtifacts = R"json({
  "rev": "1",
  "artifacts": [
    {
      "slug": "ru-te",
      "name": "т.е. → то есть",
      "name_i18n": {"en": "т.е. → то есть", "ru": "т.е. → то есть"},
      "description": "Reads the abbreviation т.е. in full.",
      "description_i18n": {"en": "Reads the abbreviation т.е. in full.", "ru": "Читает сокращение т.е. полностью."},
      "pattern": "[Тт]\\.\\s?е\\.",
      "replacement": "то есть",
      "kind": "always",
      "visible": 0,
      "lang": "ru",
      "tts": "",
      "priority": 10
    },
    {
      "slug": "skip-parentheses",
      "name": "Skip text in parentheses",
      "name_i18n": {"en": "Skip text in parentheses", "ru": "Пропускать текст в скобках"},
      "description": "Asides in round brackets are not read.",
      "description_i18n": {"en": "Asides in round brackets are not read.", "ru": "Пояснения в круглых скобках не читаются."},
      "pattern": "\\s*\\([^()]*\\)",
      "replacement": "",
      "kind": "optin",
      "visible": 0,
      "lang": "",
      "tts": "",
      "priority": 5
    },
    {
      "slug": "footnote-refs",
      "name": "Footnote marks",
      "name_i18n": {"en": "Footnote marks", "ru": "Сноски"},
      "description": "Marks like [12] are shown greyed and not read.",
      "description_i18n": {"en": "Marks like [12] are shown greyed and not read.", "ru": "Метки вроде [12] показаны серым и не читаются."},
      "pattern": "\\[\\d{1,3}\\]",
      "replacement": "",
      "kind": "cut",
      "visible": 1,
      "lang": "",
      "tts": "",
      "priority": 1
    }
  ]
}
)json";

// Splits on dots and parses each piece with strtoull, so "1.2.10" gives {1,2,10}. Pieces that are
// empty or hold no leading digits give 0. The result is padded with zeros to at least three
// numbers, so "2" becomes {2,0,0}. newest_bundle compares these vectors lexicographically, number
// by number.
std::vector<std::uint64_t> version_numbers(const std::string& version) {
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    // When no dot remains, dot is npos and dot - start wraps to a huge count, which substr clamps
    // to the rest of the string.
    numbers.push_back(std::strtoull(version.substr(start, dot - start).c_str(), nullptr, 10));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  numbers.resize(std::max<std::size_t>(numbers.size(), 3));
  return numbers;
}

// X.Y.Z: digits and dots only, so the name is also a safe file and folder name.
bool is_version_name(const std::string& text) {
  // Refuses empty text, a leading or trailing dot, and two dots in a row, so every piece between
  // dots holds at least one digit.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         text.find("..") == std::string::npos;
}

// Scans data_dir/webui for regular files named VERSION.zip whose stem passes is_version_name, and
// keeps the highest one by numeric comparison. For example "1.10.0" beats "1.9.9", though it sorts
// lower as text. A missing or unreadable folder sets ec, leaves the loop empty and gives nullopt.
std::optional<std::string> newest_bundle(const Context& ctx) {
  std::optional<std::string> newest;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(ctx.options.data_dir / "webui", ec)) {
    if (entry.path().extension() != ".zip" || !entry.is_regular_file()) continue;
    const std::string version = entry.path().stem().string();
    if (!is_version_name(version)) continue;
    if (!newest || version_numbers(version) > version_numbers(*newest)) newest = version;
  }
  return newest;
}

}  // namespace

// Writes the seed rule set only when artifacts.json is absent, so an edited file survives
// restarts. A failed existence check counts as absent, and a failed write is ignored.
void seed_data_dir(const Context& ctx) {
  const auto file = ctx.options.data_dir / "artifacts.json";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) (void)write_file_atomic(file, kSeedArtifacts);
}

// Lists the entries of voice_table() in table order, with the fields a client needs to pick a
// voice and role. Only GET is accepted.
void handle_voices(Context&, Call& call) {
  if (call.req.method != "GET") return reply_error(call.res, 405, "method_not_allowed");
  json voices = json::array();
  for (const VoiceInfo& v : voice_table()) {
    voices.push_back(json{{"id", v.id},
                          {"label", v.label},
                          {"gender", v.gender},
                          {"lang", v.lang},
                          {"roles", v.roles},
                          {"default_role", v.default_role}});
  }
  reply_json(call.res, 200, json{{"voices", voices}});
}

// Returns the rev and artifacts members of artifacts.json. A missing file, text that does not
// parse, or JSON that is not an object all fall back to an empty object. That gives rev "" and an
// empty artifacts array, never an error reply.
void handle_artifacts(Context& ctx, Call& call) {
  if (call.req.method != "GET") return reply_error(call.res, 405, "method_not_allowed");
  auto text = read_file(ctx.options.data_dir / "artifacts.json");
  // With no callback and exceptions turned off, parse returns a discarded value instead of
  // throwing, which the next line checks.
  json set = text ? json::parse(*text, nullptr, false) : json::object();
  if (set.is_discarded() || !set.is_object()) set = json::object();
  reply_json(call.res, 200,
             json{{"rev", set.value("rev", json(""))},
                  {"artifacts", set.value("artifacts", json::array())}});
}

// Describes the newest bundle: its version, the SHA-256 of the zip bytes, its size in bytes, the
// download URL under base_url, and the notes from VERSION.txt, or "" when that file is absent.
// With no bundle, or a zip that cannot be read, the reply is an empty object with status 200.
void handle_webui_version(Context& ctx, Call& call) {
  if (call.req.method != "GET") return reply_error(call.res, 405, "method_not_allowed");
  const auto version = newest_bundle(ctx);
  if (!version) return reply_json(call.res, 200, json::object());
  const auto dir = ctx.options.data_dir / "webui";
  auto bytes = read_file(dir / (*version + ".zip"));
  if (!bytes) return reply_json(call.res, 200, json::object());
  auto notes = read_file(dir / (*version + ".txt"));
  reply_json(call.res, 200,
             json{{"version", *version},
                  {"sha256", sha256_hex(*bytes)},
                  {"size", bytes->size()},
                  {"url", ctx.base_url + "/webui/" + *version + ".zip"},
                  {"notes", notes ? *notes : std::string()}});
}

// Serves /webui/NAME only when NAME is a version name followed by ".zip", so the joined path can
// hold no slash or "..". Anything else, or a file that cannot be read, gets a 404.
void serve_webui_file(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  // Requiring more than four characters rules out a bare ".zip", whose version part would be
  // empty.
  const bool zip = name.size() > 4 && name.ends_with(".zip");
  if (!zip || !is_version_name(name.substr(0, name.size() - 4))) {
    return reply_error(res, 404, "not_found");
  }
  auto bytes = read_file(ctx.options.data_dir / "webui" / name);
  if (!bytes) return reply_error(res, 404, "not_found");
  res.status = 200;
  res.set_content(std::move(*bytes), "application/zip");
}

}  // namespace devsvc
