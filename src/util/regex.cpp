#define PCRE2_CODE_UNIT_WIDTH 8
#include "util/regex.hpp"

#include <pcre2.h>

#include <algorithm>

#include "util/utf.hpp"

namespace zelt {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return "regex: error " + std::to_string(code);
  return std::string("regex: ") + reinterpret_cast<const char*>(buffer);
}

// Per-thread matching scratch: a match context whose limits are set per call and the JIT stack
// it hands to the JIT, so neither is shared between threads.
struct Scratch {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  Scratch() {
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    if (context && stack) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~Scratch() {
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

pcre2_match_context* context_for(const RegexLimits& limits) {
  thread_local Scratch scratch;
  if (!scratch.context) return nullptr;
  pcre2_set_match_limit(scratch.context, limits.match);
  pcre2_set_depth_limit(scratch.context, limits.depth);
  pcre2_set_heap_limit(scratch.context, limits.heap_kib);
  return scratch.context;
}

struct MatchData {
  pcre2_match_data* data;
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string rewrite_unicode_escapes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '\\' || i + 1 >= pattern.size()) {
      out.push_back(pattern[i]);
      continue;
    }
    // A backslash escapes the next character: copy both, spelling \u{ as \x{.
    if (pattern[i + 1] == 'u' && i + 2 < pattern.size() && pattern[i + 2] == '{') {
      out += "\\x";
    } else {
      out.push_back('\\');
      out.push_back(pattern[i + 1]);
    }
    ++i;
  }
  return out;
}

Result<Regex> Regex::compile(std::string_view pattern, RegexLimits limits) {
  const std::string rewritten = rewrite_unicode_escapes(pattern);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()), rewritten.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (!code) return fail(error_text(error) + " at offset " + std::to_string(offset));
  auto owned = std::make_shared<Code>();
  owned->code = code;
  // Without the JIT (unsupported platform) the interpreter runs the same pattern.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

  Regex re;
  re.pattern_ = std::string(pattern);
  re.limits_ = limits;
  uint32_t count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
  re.group_count_ = count;
  uint32_t name_count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < name_count; ++i) {
    const PCRE2_SPTR entry = table + i * entry_size;
    const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    re.names_.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  std::sort(re.names_.begin(), re.names_.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  re.code_ = std::move(owned);
  return re;
}

Status Regex::iterate(std::string_view subject, bool first_only,
                      const std::function<bool(const RegexMatch&)>& visit, bool check_utf8) const {
  if (check_utf8 && !is_valid_utf8(subject)) return fail("regex: subject is not valid UTF-8");
  const pcre2_code* code = code_->code;
  MatchData md(code);
  if (!md.data) return fail("regex: out of memory");
  pcre2_match_context* context = context_for(limits_);
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  std::size_t offset = 0;
  std::size_t last_end = RegexMatch::npos;
  while (offset <= subject.size()) {
    const int rc =
        pcre2_match(code, text, subject.size(), offset, PCRE2_NO_UTF_CHECK, md.data, context);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) return fail(error_text(rc));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    const bool empty = ov[0] == ov[1];
    // An empty match where the previous match ended is not reported (as the regex engines with
    // this syntax do: "a*" on "baaab" matches at 0, 1..4 and 5).
    if (!empty || ov[0] != last_end) {
      RegexMatch m;
      m.start = ov[0];
      m.end = ov[1];
      m.groups.resize(group_count_ + 1, {RegexMatch::npos, RegexMatch::npos});
      for (std::size_t g = 0; g < m.groups.size() && g < static_cast<std::size_t>(rc); ++g) {
        if (ov[2 * g] != PCRE2_UNSET) m.groups[g] = {ov[2 * g], ov[2 * g + 1]};
      }
      if (!visit(m) || first_only) break;
      last_end = m.end;
    }
    offset = ov[1];
    if (empty) {
      // Step one character on, never into the middle of one.
      if (offset >= subject.size()) break;
      next_code_point(subject, offset);
    }
  }
  return {};
}

Result<bool> Regex::is_match(std::string_view subject) const {
  bool found = false;
  ZELT_TRY_STATUS(iterate(subject, true, [&](const RegexMatch&) {
    found = true;
    return false;
  }));
  return found;
}

Result<std::optional<RegexMatch>> Regex::find(std::string_view subject) const {
  std::optional<RegexMatch> found;
  ZELT_TRY_STATUS(iterate(subject, true, [&](const RegexMatch& m) {
    found = m;
    return false;
  }));
  return found;
}

Result<std::vector<RegexMatch>> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> all;
  ZELT_TRY_STATUS(iterate(subject, false, [&](const RegexMatch& m) {
    all.push_back(m);
    return true;
  }));
  return all;
}

Status Regex::for_each_match(std::string_view subject,
                             const std::function<bool(const RegexMatch&)>& visit) const {
  return iterate(subject, false, visit);
}

Status Regex::for_each_match_in_valid_utf8(
    std::string_view subject, const std::function<bool(const RegexMatch&)>& visit) const {
  return iterate(subject, false, visit, /*check_utf8=*/false);
}

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  for (const auto& [n, number] : names_)
    if (n == name) return number;
  return std::nullopt;
}

std::string_view Regex::matched_group_name(const RegexMatch& m) const {
  for (const auto& [name, number] : names_)
    if (m.has_group(number)) return name;
  return {};
}

Result<std::string> Regex::replace_all(std::string_view subject, std::string_view replacement,
                                       std::size_t max_size) const {
  std::string out;
  out.reserve(subject.size());
  std::size_t last = 0;
  auto expand = [&](const RegexMatch& m) {
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      const char c = replacement[i];
      if (c != '$' || i + 1 >= replacement.size()) {
        out.push_back(c);
        continue;
      }
      if (replacement[i + 1] == '$') {
        out.push_back('$');
        ++i;
        continue;
      }
      std::string_view name;
      std::size_t next = i + 1;
      if (replacement[i + 1] == '{') {
        const std::size_t close = replacement.find('}', i + 2);
        if (close == std::string_view::npos) {
          out.push_back('$');
          continue;
        }
        name = replacement.substr(i + 2, close - i - 2);
        next = close + 1;
        if (name.empty()) {  // "${}" names no group
          i = next - 1;
          continue;
        }
      } else {
        while (next < replacement.size() && is_name_char(replacement[next])) ++next;
        name = replacement.substr(i + 1, next - i - 1);
      }
      if (name.empty()) {
        out.push_back('$');
        continue;
      }
      std::optional<std::size_t> group;
      if (std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        if (name.size() < 10) group = std::stoul(std::string(name));
      } else {
        group = group_index(name);
      }
      if (group) out += m.group(subject, *group);
      i = next - 1;
    }
  };
  bool too_long = false;
  ZELT_TRY_STATUS(iterate(subject, false, [&](const RegexMatch& m) {
    out.append(subject.substr(last, m.start - last));
    expand(m);
    last = m.end;
    // What is written so far plus the rest of the subject, which at least follows unchanged.
    too_long = out.size() > max_size || subject.size() - last > max_size - out.size();
    return !too_long;
  }));
  if (too_long) return fail(std::string(kRegexOutputTooLong));
  out.append(subject.substr(last));
  if (out.size() > max_size) return fail(std::string(kRegexOutputTooLong));
  return out;
}

}  // namespace zelt
