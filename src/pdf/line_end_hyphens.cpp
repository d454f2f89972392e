#include "pdf/line_end_hyphens.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pdf/text_chars.hpp"
#include "util/split_work.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

bool is_word_char(char32_t c) {
  return c == U'-' || is_letter(c);
}

constexpr std::size_t kNoWord = static_cast<std::size_t>(-1);

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The run of letters and hyphens around byte `at`, without hyphens at its ends.
Span word_around(std::string_view text, std::size_t at) {
  Span s{at, at};
  while (s.begin > 0) {
    std::size_t before = s.begin;
    if (!is_word_char(char_before(text, before))) break;
    s.begin = before;
  }
  while (s.end < text.size()) {
    std::size_t after = s.end;
    if (!is_word_char(next_code_point(text, after))) break;
    s.end = after;
  }
  while (s.begin < s.end && text[s.begin] == '-') ++s.begin;
  while (s.end > s.begin && text[s.end - 1] == '-') --s.end;
  return s;
}

std::string lowered(std::string_view word) {
  if (std::ranges::all_of(word, [](unsigned char b) { return b < 0x80; })) {
    std::string out(word);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return to_lower(word);
}

bool is_ascii_word_byte(unsigned char b) {
  return b == '-' || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// The runs of letters and hyphens of `text`, hyphens at their ends left off, in order.
template <class Visit>
void each_word(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    const bool word = b < 0x80 ? is_ascii_word_byte(b) : is_word_char(next_code_point(text, next));
    if (!word) {
      pos = b < 0x80 ? pos + 1 : next;
      continue;
    }
    Span s{pos, pos};
    while (s.end < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[s.end]);
      if (c < 0x80) {
        if (!is_ascii_word_byte(c)) break;
        ++s.end;
        continue;
      }
      std::size_t after = s.end;
      if (!is_word_char(next_code_point(text, after))) break;
      s.end = after;
    }
    pos = s.end;
    while (s.begin < s.end && text[s.begin] == '-') ++s.begin;
    while (s.end > s.begin && text[s.end - 1] == '-') --s.end;
    if (s.end > s.begin) visit(s);
  }
}

// Rules out most words before they are lower-cased and looked up, by their length in bytes and
// their first and last characters lower-cased: a book has a few hundred split words among
// hundreds of thousands.
class Sieve {
 public:
  void add(std::string_view word) { bits_[key(word)] = true; }
  bool may_hold(std::string_view word) const { return bits_[key(word)]; }

 private:
  static std::uint64_t folded(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    return static_cast<std::uint64_t>(u_tolower(static_cast<UChar32>(c)));
  }

  static std::size_t key(std::string_view word) {
    const auto front = static_cast<unsigned char>(word.front());
    const auto back = static_cast<unsigned char>(word.back());
    std::size_t at = 0;
    const std::uint64_t first = folded(front < 0x80 ? front : next_code_point(word, at));
    at = word.size();
    const std::uint64_t last = folded(back < 0x80 ? back : char_before(word, at));
    const std::uint64_t h = (word.size() * 0x9E3779B97F4A7C15ull) ^
                            (first * 0xC2B2AE3D27D4EB4Full) ^ (last * 0x165667B19E3779F9ull);
    return static_cast<std::size_t>(h >> (64 - kBits));
  }

  static constexpr int kBits = 16;
  std::vector<bool> bits_ = std::vector<bool>(std::size_t{1} << kBits);
};

// Whether the characters on either side of byte `at` are both capitals.
bool capitals_meet(std::string_view text, std::size_t at) {
  if (at == 0 || at >= text.size()) return false;
  std::size_t before = at;
  std::size_t after = at;
  const char32_t a = char_before(text, before);
  const char32_t b = next_code_point(text, after);
  return is_letter(a) && is_upper(a) && is_letter(b) && is_upper(b);
}

}  // namespace

void follow_document_hyphens(std::vector<PdfParagraph>& paragraphs,
                             const std::vector<HyphenJoin>& joins, unsigned threads) {
  if (joins.empty()) return;
  // The two spellings of each join's word that are looked for, as indices into `seen`.
  struct Forms {
    std::size_t joined = kNoWord;
    std::size_t hyphenated = kNoWord;
    std::size_t second_half = kNoWord;  // of halves in capitals
  };
  std::vector<Span> spans(joins.size());
  std::vector<Forms> forms_of(joins.size());
  std::vector<bool> seen;
  std::unordered_map<std::string, std::size_t> forms;   // lower-cased
  std::unordered_map<std::string, std::size_t> halves;  // as written
  Sieve sieve;
  const auto note_in = [&](std::unordered_map<std::string, std::size_t>& map, std::string form) {
    const auto [it, fresh] = map.try_emplace(std::move(form), seen.size());
    if (fresh) {
      seen.push_back(false);
      sieve.add(it->first);
    }
    return it->second;
  };
  const auto note = [&](std::string form) { return note_in(forms, std::move(form)); };
  for (std::size_t k = 0; k < joins.size(); ++k) {
    const HyphenJoin& j = joins[k];
    const std::string& text = paragraphs[j.paragraph].text;
    const Span s = word_around(text, j.at);
    spans[k] = s;
    const std::size_t cont = j.kept ? j.at + 1 : j.at;
    if (s.begin >= j.at || cont >= s.end) continue;  // no letters on one side
    const std::string stem = lowered(std::string_view(text).substr(s.begin, j.at - s.begin));
    const std::string rest = lowered(std::string_view(text).substr(cont, s.end - cont));
    forms_of[k] = {note(stem + rest), note(stem + '-' + rest)};
    // Capitals do not tell a broken word ("SE-" + "QUENCE") from two words joined by a hyphen
    // ("SIGACT-" + "SIGPLAN") as a small letter does: the second half written elsewhere as a
    // word of its own, in capitals too ("down" in prose says nothing of "SHIFT-" + "DOWN"),
    // tells.
    if (!j.kept && capitals_meet(text, j.at)) {
      const std::string_view half = std::string_view(text).substr(cont, s.end - cont);
      forms_of[k].second_half = note_in(halves, std::string(half.substr(0, half.find('-'))));
    }
  }
  if (seen.empty()) return;

  // The paragraphs are read in parts side by side, each noting what it saw on its own.
  const std::size_t parts = part_count(paragraphs.size(), threads, kMinItemsPerThread);
  std::vector<std::vector<char>> seen_in(parts, std::vector<char>(seen.size(), 0));
  for_each_part(
      paragraphs.size(), parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::vector<char>& found = seen_in[part];
        // The first join of the paragraph being read.
        std::size_t next = static_cast<std::size_t>(
            std::ranges::lower_bound(joins, begin, {}, &HyphenJoin::paragraph) - joins.begin());
        for (std::size_t p = begin; p < end; ++p) {
          while (next < joins.size() && joins[next].paragraph < p) ++next;
          std::size_t own = next;  // joins of this paragraph, met in order of their words
          const std::string& text = paragraphs[p].text;
          each_word(text, [&](Span s) {
            while (own < joins.size() && joins[own].paragraph == p && spans[own].begin < s.begin) {
              ++own;
            }
            if (own < joins.size() && joins[own].paragraph == p && spans[own].begin == s.begin)
              return;
            const std::string_view word = std::string_view(text).substr(s.begin, s.end - s.begin);
            if (!sieve.may_hold(word)) return;
            if (!halves.empty()) {
              const auto half = halves.find(std::string(word));
              if (half != halves.end()) found[half->second] = 1;
            }
            const auto form = forms.find(lowered(word));
            if (form != forms.end()) found[form->second] = 1;
          });
        }
      });
  for (const std::vector<char>& found : seen_in) {
    for (std::size_t f = 0; f < found.size(); ++f) seen[f] = seen[f] || found[f] != 0;
  }

  // Backwards, so each edit leaves the places of the joins before it in its paragraph.
  for (std::size_t k = joins.size(); k-- > 0;) {
    const Forms f = forms_of[k];
    if (f.joined == kNoWord) continue;
    const bool joined = seen[f.joined];
    const bool hyphenated = seen[f.hyphenated] || (f.second_half != kNoWord && seen[f.second_half]);
    if (joined == hyphenated) continue;
    const HyphenJoin& j = joins[k];
    std::string& text = paragraphs[j.paragraph].text;
    if (j.kept && joined) {
      text.erase(j.at, 1);
    } else if (!j.kept && hyphenated) {
      text.insert(j.at, 1, '-');
    }
  }
}

}  // namespace zelt::pdf
