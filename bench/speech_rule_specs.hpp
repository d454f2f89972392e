#pragma once
// Twenty speech rules (pattern, replacement) of the kind the service sends: abbreviations,
// numbers, cut asides, links and footnote marks.

#include <utility>
#include <vector>

namespace zelt::bench {

inline const std::vector<std::pair<const char*, const char*>>& twenty_speech_rule_specs() {
  static const std::vector<std::pair<const char*, const char*>> specs = {
      {R"(т\.е\.)", "то есть"},
      {R"(т\.к\.)", "так как"},
      {R"(и т\.д\.)", "и так далее"},
      {R"(и т\.п\.)", "и тому подобное"},
      {R"(\bнапр\.)", "например"},
      {R"(\bсм\.)", "смотри"},
      {R"(\bстр\.)", "страница"},
      {R"(\bтыс\.)", "тысяч"},
      {R"(\bмлн\.)", "миллионов"},
      {R"(\bруб\.)", "рублей"},
      {R"(\bг\.)", "год"},
      {R"(\bвв?\.)", "век"},
      {R"((\d+)\s*%)", "$1 процентов"},
      {R"(№\s*(\d+))", "номер $1"},
      {R"((\d+)\s*[-–]\s*(\d+))", "от $1 до $2"},
      {R"(\(англ\. [^)]*\))", ""},
      {R"((?i)\bhttps?://\S+)", ""},
      {R"(\s*\[\d+\])", ""},
      {R"((?<word>\p{Lu}{2,}))", "${word}"},
      {R"(\s{2,})", " "},
  };
  return specs;
}

}  // namespace zelt::bench
