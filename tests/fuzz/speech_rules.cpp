// Speech rules on arbitrary pattern, replacement and text: no crash, and the rewritten text is
// valid UTF-8 within the output cap. The input is "pattern NUL replacement NUL text"; the same
// bytes are also read as a rule set, which must write back to the same set.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/artifact.hpp"
#include "artifacts/speech_rules.hpp"
#include "util/utf.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto set = parse_artifact_set(bytes)) {
    auto again = parse_artifact_set(to_pretty_json(artifact_set_to_json(*set)));
    check(again.has_value() && *again == *set);
  }

  const std::size_t first = bytes.find('\0');
  if (first == std::string_view::npos) return 0;
  const std::size_t second = bytes.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  Artifact artifact;
  artifact.pattern = std::string(bytes.substr(0, first));
  // Replacements and chunk texts come through the JSON reader, which takes only valid UTF-8.
  artifact.replacement = utf8_lossy(bytes.substr(first + 1, second - first - 1));
  const std::string text = utf8_lossy(bytes.substr(second + 1));

  const Settings settings;
  auto rule =
      compile_applicable_rule(artifact, settings, speech_rule_language(settings.voice_lang));
  if (!rule) return 0;
  // The same rule three times, so that growth across rules meets the cap.
  const std::vector<SpeechRule> rules(3, *rule);
  const std::string out = apply_speech_rules(text, rules);
  check(is_valid_utf8(out));
  check(out.size() <= speech_rules_output_cap(text.size()));
  return 0;
}
