#pragma once
// Regular expressions over PCRE2 with Perl-style syntax, Unicode-aware \s \d \w \b (UTF|UCP),
// compiled with the JIT. A compiled Regex is immutable and may be shared between threads: every
// call makes its own match data. Matching has match, depth and heap limits, so a hostile pattern
// or subject ends with an error instead of running for minutes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace zelt {

inline constexpr std::string_view kRegexOutputTooLong = "regex: output too long";

struct RegexLimits {
  std::uint32_t match = 10'000'000;  // backtracking steps per match attempt
  std::uint32_t depth = 1'000'000;   // nesting of backtracking (interpreter only)
  std::uint32_t heap_kib = 64 * 1024;
};

// One match. Offsets are byte offsets into the subject; a group that did not take part has
// both ends at npos.
struct RegexMatch {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::pair<std::size_t, std::size_t>> groups;  // [0] is the whole match

  bool has_group(std::size_t n) const { return n < groups.size() && groups[n].first != npos; }
  std::string_view group(std::string_view subject, std::size_t n) const {
    if (!has_group(n)) return {};
    return subject.substr(groups[n].first, groups[n].second - groups[n].first);
  }
};

// Rewrites the `\u{...}` spelling of code points into PCRE2's `\x{...}`; escaped backslashes
// stay as they are.
std::string rewrite_unicode_escapes(std::string_view pattern);

class Regex {
 public:
  // Compile errors read "regex: <message> at offset <n>".
  static Result<Regex> compile(std::string_view pattern, RegexLimits limits = {});

  // Every matching call checks the subject's UTF-8 once (an invalid subject is an error) and
  // then matches without further checks. A limit reached is an error.
  Result<bool> is_match(std::string_view subject) const;
  Result<std::optional<RegexMatch>> find(std::string_view subject) const;
  Result<std::vector<RegexMatch>> find_all(std::string_view subject) const;
  // Calls `visit` for each non-overlapping match from left to right until it returns false.
  Status for_each_match(std::string_view subject,
                        const std::function<bool(const RegexMatch&)>& visit) const;
  // for_each_match over a subject the caller has already found to be valid UTF-8 (one check
  // for many patterns run over the same text). Invalid UTF-8 here is undefined behaviour.
  Status for_each_match_in_valid_utf8(std::string_view subject,
                                      const std::function<bool(const RegexMatch&)>& visit) const;

  // Replaces every match with `replacement`, in which `$n`, `$name`, `${n}` and `${name}` stand
  // for a group (the longest run of letters, digits and "_" names it; a group that did not take
  // part, or does not exist, gives nothing, and so does "${}") and `$$` for "$". A "$" that names
  // nothing stays. An output that would grow past max_size bytes is an error
  // (kRegexOutputTooLong), found as soon as it is passed.
  Result<std::string> replace_all(std::string_view subject, std::string_view replacement,
                                  std::size_t max_size = std::string::npos) const;

  // Number of capture groups (without group 0).
  std::size_t group_count() const { return group_count_; }
  // The number of a named group, or nullopt.
  std::optional<std::size_t> group_index(std::string_view name) const;
  // The name of the first named group (by number) that took part in the match; empty when none.
  std::string_view matched_group_name(const RegexMatch& m) const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Code;
  Regex() = default;
  Status iterate(std::string_view subject, bool first_only,
                 const std::function<bool(const RegexMatch&)>& visit, bool check_utf8 = true) const;

  std::shared_ptr<const Code> code_;
  std::string pattern_;
  RegexLimits limits_;
  std::size_t group_count_ = 0;
  std::vector<std::pair<std::string, std::size_t>> names_;  // sorted by group number
};

}  // namespace zelt
