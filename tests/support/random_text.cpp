#include "support/random_text.hpp"

#include <array>
#include <string_view>

namespace zelt::test {

std::string random_text(std::mt19937& rng, std::size_t pieces, bool broken) {
  static constexpr std::array<std::string_view, 34> kValid = {
      "a",      "Word",   " ",      "  ",         "\t",     "\n",     "\r\n",   "\v",     "\f",
      ".",      "\"",     "\\",     "@",          "http",   "www.",   "1234",   "ж",      "Ёлка",
      "«",      "»",      "\u00A0", "\u0085",     "\u2003", "\u3000", "\u1680", "\u2014", "\u2026",
      "\u2022", "\uE001", "\uFFFC", "\U0001F600", "\x01",   "\x7F",   "\u0090"};
  static constexpr std::array<std::string_view, 8> kBroken = {
      "\xD0", "\xFF", "\xE2\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xC2"};
  std::string out;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (broken && rng() % 16 == 0) {
      out += kBroken[rng() % kBroken.size()];
    } else {
      out += kValid[rng() % kValid.size()];
    }
  }
  return out;
}

}  // namespace zelt::test
