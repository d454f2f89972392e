#include "util/json.hpp"

#include "util/errno_text.hpp"
#include "util/private_files.hpp"
#include "util/utf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zelt {
namespace {

// ---------------------------------------------------------------------------------------------
// Positions

// Line and column after the first `consumed` bytes of text: the column counts the bytes of the
// current line up to and including the last consumed one.
std::string at_position(std::string_view text, std::size_t consumed) {
  consumed = std::min(consumed, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// nlohmann's input adapter reads through this iterator one byte at a time; it tells the
// reader how far the lexer has read when a SAX callback fires (nlohmann gives no position to
// callbacks other than parse_error).
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, const char* base, std::size_t* consumed)
      : p_(p), base_(base), consumed_(consumed) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    *consumed_ = static_cast<std::size_t>(p_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_;
  const char* base_;
  std::size_t* consumed_;
};

constexpr std::size_t kMaxDepth = 128;

// Builds the value like nlohmann's own DOM parser, refusing duplicate keys and deep nesting,
// and turns nlohmann's parse errors into "<description> at line L column C".
template <class J>
class StrictSax {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  StrictSax(std::string_view text, const std::size_t* consumed)
      : text_(text), consumed_(consumed) {}

  bool null() { return put(J(nullptr)); }
  bool boolean(bool b) { return put(J(b)); }
  bool number_integer(number_integer_t v) { return put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(J(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(J(v)); }
  bool string(string_t& s) { return put(J(std::move(s))); }
  bool binary(binary_t&) { return fail_here("unexpected binary value"); }

  bool start_object(std::size_t) { return open(J::value_t::object); }
  bool start_array(std::size_t) { return open(J::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& f = frames_.back();
    if (has_key(f, k)) return fail_here(json_duplicate_field(k));
    if (!f.keys.empty() || f.value->size() >= kLinearKeyLimit) {
      if (f.keys.empty()) {
        for (const auto& [name, _] : f.value->items()) f.keys.insert(name);
      }
      f.keys.insert(k);
    }
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t pos, const std::string& token,
                   const nlohmann::detail::exception& ex) {
    translate(pos, token, ex);
    return false;
  }

  J take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kLinearKeyLimit = 16;

  struct Frame {
    J* value;
    std::unordered_set<string_t> keys;  // filled only for large objects
  };

  bool has_key(const Frame& f, const string_t& k) const {
    if (!f.keys.empty()) return f.keys.contains(k);
    return f.value->find(k) != f.value->end();
  }

  bool fail_here(std::string description) {
    error_ = std::move(description) + at_position(text_, *consumed_);
    return false;
  }

  // Adds a finished value where it belongs and answers where it now lives.
  J* insert(J&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    J& parent = *frames_.back().value;
    if (parent.is_array()) {
      auto& arr = parent.template get_ref<typename J::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    // Keys were checked for duplicates above, so the member is appended without a search.
    auto& obj = parent.template get_ref<typename J::object_t&>();
    if constexpr (std::is_same_v<J, OrderedJson>) {
      obj.emplace_back(std::move(key_), std::move(v));
      return &obj.back().second;
    } else {
      return &obj.emplace_hint(obj.end(), std::move(key_), std::move(v))->second;
    }
  }

  bool put(J&& v) {
    insert(std::move(v));
    if (frames_.empty()) root_end_ = *consumed_;
    return true;
  }

  bool open(typename J::value_t type) {
    if (frames_.size() >= kMaxDepth) return fail_here("recursion limit exceeded");
    J* slot = insert(J(type));
    frames_.push_back(Frame{slot, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    if (frames_.empty()) root_end_ = *consumed_;
    return true;
  }

  // The lexer reads one byte past a number, so where a root number ends is found here: it
  // starts at the first byte that is not white space.
  std::size_t root_number_end() const {
    auto digit = [&](std::size_t k) {
      return k < text_.size() && std::isdigit(static_cast<unsigned char>(text_[k]));
    };
    std::size_t i = 0;
    while (i < text_.size() && is_json_space(text_[i])) ++i;
    if (i < text_.size() && text_[i] == '-') ++i;
    if (i < text_.size() && text_[i] == '0') {
      ++i;
    } else {
      while (digit(i)) ++i;
    }
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      while (digit(i)) ++i;
    }
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      ++i;
      if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
      while (digit(i)) ++i;
    }
    return i;
  }

  // The byte just before `end` that is not white space, or 0 when none.
  char previous_nonspace(std::size_t end) const {
    while (end > 0) {
      --end;
      if (!is_json_space(text_[end])) return text_[end];
    }
    return 0;
  }

  // nlohmann's message reads "... syntax error while parsing <context> - <detail>"; the
  // context says what the parser expected and the detail what the lexer found.
  void translate(std::size_t pos, const std::string& token, const nlohmann::detail::exception& ex) {
    const std::string what = ex.what();
    const std::size_t size = text_.size();
    const bool eof = pos > size;
    std::size_t at = std::min(pos, size);

    std::string context;
    std::string detail = what;
    if (auto c = what.find("while parsing "); c != std::string::npos) {
      c += std::strlen("while parsing ");
      auto dash = what.find(" - ", c);
      context = what.substr(c, dash == std::string::npos ? std::string::npos : dash - c);
      if (dash != std::string::npos) detail = what.substr(dash + 3);
    }
    const bool in_object = context.starts_with("object");
    const bool in_array = context == "array";

    std::string description;
    if (ex.id == 406) {
      description = "number out of range";
    } else if (detail.find("; expected end of input") != std::string::npos) {
      // Trailing text: point at its first byte. A number's lexer reads one byte past it.
      std::size_t i = root_.is_number() ? root_number_end() : root_end_;
      while (i < size && is_json_space(text_[i])) ++i;
      // "01": a number may have only one leading zero.
      const bool digit = i < size && std::isdigit(static_cast<unsigned char>(text_[i]));
      description = root_.is_number() && digit && i == root_number_end() ? "invalid number"
                                                                         : "trailing characters";
      at = i + 1;
    } else if (eof) {
      if (detail.starts_with("invalid string")) {
        description = "EOF while parsing a string";
      } else if (in_object) {
        description = "EOF while parsing an object";
      } else if (in_array || previous_nonspace(size) == '[') {
        description = "EOF while parsing a list";
      } else {
        description = "EOF while parsing a value";
      }
      at = size;
    } else if (detail.starts_with("invalid string: control character")) {
      description = "control character (\\u0000-\\u001F) found while parsing a string";
    } else if (detail.starts_with("invalid string: ill-formed UTF-8")) {
      description = "invalid UTF-8 in string";
    } else if (detail.starts_with("invalid string: surrogate U+D800")) {
      description = "lone leading surrogate in hex escape";
    } else if (detail.starts_with("invalid string: surrogate U+DC00")) {
      description = "invalid unicode code point";
    } else if (detail.starts_with("invalid string")) {
      description = "invalid escape";
    } else if (detail.starts_with("invalid number")) {
      description = "invalid number";
    } else {
      // An unexpected token or a word that is no literal: say what was expected there.
      const bool literal_token = detail.starts_with("unexpected") &&
                                 detail.find(" literal") != std::string::npos &&
                                 detail.find("unexpected '") == std::string::npos;
      if (literal_token && pos + 1 >= token.size()) at = pos + 1 - token.size();
      const bool structural = detail.starts_with("unexpected '");
      const char found = at > 0 ? text_[at - 1] : 0;
      if (context == "object separator") {
        description = "expected `:`";
      } else if (context == "object") {
        description = "expected `,` or `}`";
      } else if (in_array) {
        description = "expected `,` or `]`";
      } else if (structural && (found == ']' || found == '}') && previous_nonspace(at - 1) == ',') {
        description = "trailing comma";
      } else if (context == "object key") {
        description = "key must be a string";
      } else if (!structural && !literal_token && starts_word(at)) {
        description = "expected ident";
      } else {
        description = "expected value";
      }
    }
    error_ = description + at_position(text_, at);
  }

  // Whether the byte before `at` ends a run of letters that began with t, f or n (a literal
  // such as "tru" that went wrong), counting only when the run is longer than the offender.
  bool starts_word(std::size_t at) const {
    if (at < 2) return false;
    std::size_t i = at - 1;  // the offending byte
    while (i > 0 && std::isalpha(static_cast<unsigned char>(text_[i - 1]))) --i;
    if (i == at - 1) return false;
    const char c = text_[i];
    return c == 't' || c == 'f' || c == 'n';
  }

  std::string_view text_;
  const std::size_t* consumed_;
  J root_;
  std::vector<Frame> frames_;
  string_t key_;
  std::size_t root_end_ = 0;
  std::string error_;
};

template <class J>
Result<J> parse_strict(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value" + at_position(text, 1));
  std::size_t consumed = 0;
  StrictSax<J> sax(text, &consumed);
  CountingIterator first(text.data(), text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), text.data(), &consumed);
  try {
    if (!J::sax_parse(first, last, &sax, J::input_format_t::json, true)) {
      if (sax.error().empty()) return fail("invalid JSON");
      return fail(sax.error());
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return sax.take();
}

// ---------------------------------------------------------------------------------------------
// Integer widths

template <class J>
std::optional<std::uint64_t> u64_of(const J& v) {
  if (v.type() == J::value_t::number_unsigned) return v.template get<std::uint64_t>();
  if (v.type() == J::value_t::number_integer) {
    auto i = v.template get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

template <class J>
std::optional<std::int64_t> i64_of(const J& v) {
  if (v.type() == J::value_t::number_integer) return v.template get<std::int64_t>();
  if (v.type() == J::value_t::number_unsigned) {
    auto u = v.template get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  }
  return std::nullopt;
}

template <class T, class J>
std::optional<T> narrow_unsigned(const J& v) {
  auto u = u64_of(v);
  if (!u || *u > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*u);
}

// ---------------------------------------------------------------------------------------------
// Writer

// Shortest round-trip digits laid out with a fraction or an exponent: plain notation for
// decimal exponents from -5 to 16, else d.ddde<exp>.
void append_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  if (sci.starts_with('-')) {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  auto exp_text = sci.substr(e_pos + 1);
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);

  const int n = static_cast<int>(digits.size());
  const int point = exp10 + 1;  // digits[0..point) come before the decimal point
  if (point >= n && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else if (point > 0 && point < n) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

// Bytes a JSON string cannot hold as they are: '"', '\\' and the control characters.
bool word_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  // Bytes below 0x20: bit 7 clear and the byte minus 0x20 borrows.
  const bool control = ((w - 0x20 * kOnes) & ~w & kHigh) != 0;
  return control || has_zero(w ^ ('"' * kOnes)) || has_zero(w ^ ('\\' * kOnes));
}

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(code, sizeof code);
    }
  }
}

// Valid UTF-8 in: runs without a byte to escape are copied whole.
void append_valid_escaped(std::string& out, std::string_view s) {
  std::size_t copied = 0, i = 0;
  while (i < s.size()) {
    std::uint64_t word;
    while (i + 8 <= s.size() &&
           (std::memcpy(&word, s.data() + i, sizeof word), !word_needs_escape(word)))
      i += 8;
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(s.data() + copied, i - copied);
    append_escaped(out, c);
    copied = ++i;
  }
  out.append(s.data() + copied, s.size() - copied);
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    const std::size_t valid = valid_utf8_prefix(s);
    append_valid_escaped(out, s.substr(0, valid));
    if (valid == s.size()) break;
    out += "\xEF\xBF\xBD";  // U+FFFD for each byte that starts no valid sequence
    s.remove_prefix(valid + 1);
  }
  out += '"';
}

namespace {

void append_string(std::string& out, std::string_view s) {
  append_json_string(out, s);
}

template <class J>
void append_value(std::string& out, const J& v, bool pretty, std::size_t level) {
  auto newline = [&](std::size_t lvl) {
    if (!pretty) return;
    out += '\n';
    out.append(lvl * 2, ' ');
  };
  switch (v.type()) {
    case J::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [k, member] : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        append_string(out, k);
        out += pretty ? ": " : ":";
        append_value(out, member, pretty, level + 1);
      }
      newline(level);
      out += '}';
      return;
    }
    case J::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : v) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        append_value(out, element, pretty, level + 1);
      }
      newline(level);
      out += ']';
      return;
    }
    case J::value_t::string:
      append_string(out, v.template get_ref<const typename J::string_t&>());
      return;
    case J::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case J::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case J::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case J::value_t::number_float:
      append_float(out, v.template get<double>());
      return;
    case J::value_t::null:
    case J::value_t::binary:
    case J::value_t::discarded:
      out += "null";
      return;
  }
}

template <class J>
std::string dump(const J& v, bool pretty) {
  std::string out;
  append_value(out, v, pretty, 0);
  return out;
}

template <class J>
std::string describe_found(const J& v) {
  switch (v.type()) {
    case J::value_t::null:
      return "null";
    case J::value_t::boolean:
      return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case J::value_t::number_integer:
    case J::value_t::number_unsigned:
      return "integer `" + dump(v, false) + "`";
    case J::value_t::number_float:
      return "floating point `" + dump(v, false) + "`";
    case J::value_t::string:
      return "string " + dump(v, false);
    case J::value_t::array:
      return "sequence";
    case J::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// ---------------------------------------------------------------------------------------------
// File writing

// One lock per temporary path, alive while anyone holds or waits for it. Keyed by the
// temporary path rather than the target: "a.json" and "a" share "a.json.tmp".
class PathLockGuard {
 public:
  explicit PathLockGuard(std::string key) : key_(std::move(key)) {
    std::unique_lock lock(table_mutex());
    entry_ = &table()[key_];  // map nodes stay put while users > 0
    ++entry_->users;
    lock.unlock();
    entry_->mutex.lock();
  }
  ~PathLockGuard() {
    entry_->mutex.unlock();
    std::lock_guard lock(table_mutex());
    if (--entry_->users == 0) table().erase(key_);
  }
  PathLockGuard(const PathLockGuard&) = delete;
  PathLockGuard& operator=(const PathLockGuard&) = delete;

 private:
  struct Entry {
    std::mutex mutex;
    int users = 0;
  };
  // Never destroyed: a worker of the process-wide pools may still be saving at exit.
  static std::mutex& table_mutex() {
    static auto* m = new std::mutex;
    return *m;
  }
  static std::map<std::string, Entry>& table() {
    static auto* t = new std::map<std::string, Entry>;
    return *t;
  }

  std::string key_;
  Entry* entry_;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_text_file(const std::filesystem::path& target,
                       const std::function<void(JsonTextSink&)>& produce);

}  // namespace

// The temporary file of one write, with the writers' turn on it, until it is renamed or dropped.
struct PendingJsonFile::Held {
  std::filesystem::path target;
  std::filesystem::path tmp;
  PathLockGuard turn;
  bool renamed = false;
  Held(std::filesystem::path to, std::filesystem::path temporary, std::string key)
      : target(std::move(to)), tmp(std::move(temporary)), turn(std::move(key)) {}
  // On every way out that did not rename it, an exception included.
  ~Held() {
    if (!renamed) ::unlink(tmp.c_str());
  }
};

PendingJsonFile::PendingJsonFile(std::unique_ptr<Held> held) : held_(std::move(held)) {}
PendingJsonFile::PendingJsonFile(PendingJsonFile&&) noexcept = default;
PendingJsonFile& PendingJsonFile::operator=(PendingJsonFile&&) noexcept = default;
PendingJsonFile::~PendingJsonFile() = default;

const std::filesystem::path& PendingJsonFile::target() const {
  return held_->target;
}

Status PendingJsonFile::commit() {
  if (!held_ || held_->renamed) return fail("nothing to rename");
  if (::rename(held_->tmp.c_str(), held_->target.c_str()) != 0) {
    const int err = errno;
    return fail("cannot rename " + held_->tmp.string() + " to " + held_->target.string() + ": " +
                errno_text(err));
  }
  held_->renamed = true;
  held_.reset();  // the turn goes to the next writer
  return {};
}

Result<PendingJsonFile> write_pending_json_file(const std::filesystem::path& target,
                                                const std::function<void(JsonTextSink&)>& produce) {
  const auto name = target.filename();
  if (name.empty() || name == "." || name == "..") {
    return fail("cannot write " + target.string() + ": no file name");
  }
  (void)create_private_dirs(target.parent_path());  // a failure shows at the file creation
  auto tmp = with_json_tmp_extension(target);

  std::error_code ec;
  auto key = std::filesystem::absolute(tmp, ec).lexically_normal();
  if (ec) key = tmp.lexically_normal();
  // Taken before the file is opened, and the file removed on every way out from here on.
  auto held = std::make_unique<PendingJsonFile::Held>(target, std::move(tmp), key.string());
  // Whatever stands at the name (a killed write's file, a link someone put there) is removed and
  // the file made anew: written through, a link would carry the bytes out of the folder.
  if (::unlink(held->tmp.c_str()) != 0 && errno != ENOENT)
    return fail("cannot create " + held->tmp.string() + ": " + errno_text(errno));
  FileDescriptor fd(
      ::open(held->tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail("cannot create " + held->tmp.string() + ": " + errno_text(errno));
  ::fchmod(fd.get(), 0600);  // whatever the umask
  JsonTextSink sink;
  sink.fd = fd.get();
  produce(sink);
  if (sink.status && !sink.text.empty()) sink.status = write_all(sink.fd, sink.text);
  if (!sink.status) return fail("cannot write " + held->tmp.string() + ": " + sink.status.error());
  // After a failed flush the data may never reach the disk, and a second one would not say so:
  // the write fails and the target stays. File systems without fsync support report EINVAL.
  if (::fsync(fd.get()) != 0 && errno != EINVAL)
    return fail("cannot write " + held->tmp.string() + ": " + errno_text(errno));
  ::close(fd.release());
  return PendingJsonFile(std::move(held));
}

namespace {

Status write_text_file(const std::filesystem::path& target,
                       const std::function<void(JsonTextSink&)>& produce) {
  ZELT_TRY(PendingJsonFile pending, write_pending_json_file(target, produce));
  return pending.commit();
}

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  return parse_strict<Json>(text);
}
Result<OrderedJson> parse_json_strict_ordered(std::string_view text) {
  return parse_strict<OrderedJson>(text);
}

std::optional<std::uint8_t> json_u8(const Json& v) {
  return narrow_unsigned<std::uint8_t>(v);
}
std::optional<std::uint32_t> json_u32(const Json& v) {
  return narrow_unsigned<std::uint32_t>(v);
}
std::optional<std::uint64_t> json_u64(const Json& v) {
  return u64_of(v);
}
std::optional<std::int64_t> json_i64(const Json& v) {
  return i64_of(v);
}
std::optional<std::uint8_t> json_u8(const OrderedJson& v) {
  return narrow_unsigned<std::uint8_t>(v);
}
std::optional<std::uint32_t> json_u32(const OrderedJson& v) {
  return narrow_unsigned<std::uint32_t>(v);
}
std::optional<std::uint64_t> json_u64(const OrderedJson& v) {
  return u64_of(v);
}
std::optional<std::int64_t> json_i64(const OrderedJson& v) {
  return i64_of(v);
}

std::string json_invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}
std::string json_invalid_type(const OrderedJson& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}
std::string json_missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}
std::string json_duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}
std::string json_invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string json_end_position(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_json_space(text[end - 1])) --end;
  return at_position(text, end);
}

std::string to_pretty_json(const OrderedJson& value) {
  return dump(value, true);
}
std::string to_pretty_json(const Json& value) {
  return dump(value, true);
}
std::string to_compact_json(const OrderedJson& value) {
  return dump(value, false);
}
std::string to_compact_json(const Json& value) {
  return dump(value, false);
}

std::filesystem::path with_json_tmp_extension(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return target;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    name += ".json.tmp";
  } else {
    name.replace(dot + 1, std::string::npos, "json.tmp");
  }
  return target.parent_path() / name;
}

Status write_json_file(const std::filesystem::path& target, const OrderedJson& value) {
  return write_text_file(target, [&](JsonTextSink& sink) { sink.text = to_pretty_json(value); });
}
Status write_json_file(const std::filesystem::path& target, const Json& value) {
  return write_text_file(target, [&](JsonTextSink& sink) { sink.text = to_pretty_json(value); });
}

void spill_json_text(JsonTextSink& sink) {
  constexpr std::size_t kBlock = 1 << 16;
  if (sink.text.size() < kBlock) return;
  if (sink.status) sink.status = write_all(sink.fd, sink.text);
  sink.text.clear();
}

Status write_json_file_with(const std::filesystem::path& target,
                            const std::function<void(JsonTextSink&)>& produce) {
  return write_text_file(target, produce);
}
Result<PendingJsonFile> write_pending_json_text(const std::filesystem::path& target,
                                                const std::string& pretty_text) {
  return write_pending_json_file(
      target, [&](JsonTextSink& sink) { sink.status = write_all(sink.fd, pretty_text); });
}
Status write_json_text(const std::filesystem::path& target, const std::string& pretty_text) {
  // Straight from the caller's text: no copy of it in the sink.
  return write_text_file(
      target, [&](JsonTextSink& sink) { sink.status = write_all(sink.fd, pretty_text); });
}

}  // namespace zelt
