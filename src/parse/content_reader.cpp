// Reading a content file straight into its records. A long book's file runs to megabytes, and
// building a JSON value first and then the records from it took most of the time of opening
// it; the rules are those of every stored record: missing keys take their defaults, unknown
// keys (with any value) are passed over, and a value of the wrong type, a key given twice at any
// level, nesting deeper than the strict reader allows, a byte-order mark or anything after the
// value makes the whole file unreadable.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "parse/content.hpp"
#include "util/json.hpp"

namespace zelt {

namespace {

constexpr std::size_t kMaxDepth = 128;

class ContentSax {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return scalar(Value::Null); }
  bool boolean(bool b) {
    bool_ = b;
    return scalar(Value::Bool);
  }
  bool number_integer(number_integer_t v) {
    if (v < 0) return scalar(Value::Other);
    unsigned_ = static_cast<std::uint64_t>(v);
    return scalar(Value::Unsigned);
  }
  bool number_unsigned(number_unsigned_t v) {
    unsigned_ = v;
    return scalar(Value::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) { return scalar(Value::Other); }
  bool string(string_t& s) {
    string_ = &s;
    return scalar(Value::String);
  }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Level& level = levels_.back();
    field_ = field_of(level.kind, k);
    if (field_ >= 0) {
      const unsigned bit = 1u << field_;
      if (level.seen & bit) return false;
      level.seen |= bit;
      return true;
    }
    for (const auto& other : level.other_keys)
      if (other == k) return false;
    level.other_keys.push_back(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  DocContent take() { return std::move(content_); }

 private:
  enum class Kind { Root, TocList, Toc, ChunkList, Chunk, OmittedList, Omitted, Skip };
  enum class Value { Null, Bool, Unsigned, String, Other };

  struct Level {
    Kind kind;
    bool object;
    unsigned seen = 0;                    // the record's known keys met so far
    std::vector<std::string> other_keys;  // its other keys (objects only)
  };

  // The field a key names in a record, or -1 for a key the record does not know.
  static int field_of(Kind kind, std::string_view k) {
    auto index = [&](std::initializer_list<std::string_view> names) {
      int i = 0;
      for (std::string_view n : names) {
        if (n == k) return i;
        ++i;
      }
      return -1;
    };
    switch (kind) {
      case Kind::Root:
        return index({"toc", "chunks"});
      case Kind::Toc:
        return index({"level", "title", "chunk"});
      case Kind::Chunk:
        return index({"i", "text", "skip", "heading", "omitted"});
      case Kind::Omitted:
        return index({"at", "len", "s", "kind"});
      default:
        return -1;
    }
  }

  bool unsigned_into(std::uint64_t max, auto& out, Value v) {
    if (v != Value::Unsigned || unsigned_ > max) return false;
    out = static_cast<std::remove_reference_t<decltype(out)>>(unsigned_);
    return true;
  }
  bool string_into(std::string& out, Value v) {
    if (v != Value::String) return false;
    out = std::move(*string_);
    return true;
  }

  // A value that is not an object or an array.
  bool scalar(Value v) {
    if (levels_.empty()) return false;  // the file must be an object
    const Level& level = levels_.back();
    if (level.kind == Kind::Skip) return true;
    if (!level.object) return false;  // the lists hold records only
    constexpr std::uint64_t u8 = std::numeric_limits<std::uint8_t>::max();
    constexpr std::uint64_t u32 = std::numeric_limits<std::uint32_t>::max();
    switch (level.kind) {
      case Kind::Toc: {
        TocEntry& e = content_.toc.back();
        if (field_ == 0) return unsigned_into(u8, e.level, v);
        if (field_ == 1) return string_into(e.title, v);
        if (field_ == 2) return unsigned_into(u32, e.chunk, v);
        return true;
      }
      case Kind::Chunk: {
        Chunk& c = content_.chunks.back();
        if (field_ == 0) return unsigned_into(u32, c.i, v);
        if (field_ == 1) return string_into(c.text, v);
        if (field_ == 2) {
          if (v != Value::Bool) return false;
          c.skip = bool_;
          return true;
        }
        if (field_ == 3) return unsigned_into(u8, c.heading, v);
        return field_ != 4;  // omitted must be a list
      }
      case Kind::Omitted: {
        Omitted& o = content_.chunks.back().omitted.back();
        if (field_ == 0) return unsigned_into(u32, o.at, v);
        if (field_ == 1) return unsigned_into(u32, o.len, v);
        if (field_ == 2) return string_into(o.s, v);
        if (field_ == 3) return string_into(o.kind, v);
        return true;
      }
      default:  // Root: toc and chunks must be lists
        return field_ < 0;
    }
  }

  bool open(bool object) {
    if (levels_.size() >= kMaxDepth) return false;
    if (levels_.empty()) {
      if (!object) return false;
      levels_.push_back(Level{Kind::Root, true, 0, {}});
      return true;
    }
    const Level& level = levels_.back();
    Kind next = Kind::Skip;
    if (level.kind == Kind::Skip) {
      next = Kind::Skip;
    } else if (!level.object) {
      // An element of one of the three lists: a record.
      if (!object) return false;
      if (level.kind == Kind::TocList) {
        content_.toc.emplace_back();
        next = Kind::Toc;
      } else if (level.kind == Kind::ChunkList) {
        content_.chunks.emplace_back();
        next = Kind::Chunk;
      } else {
        content_.chunks.back().omitted.emplace_back();
        next = Kind::Omitted;
      }
    } else if (field_ >= 0) {
      // A known field that holds a list; every other known field is a scalar.
      const bool list_field =
          (level.kind == Kind::Root) || (level.kind == Kind::Chunk && field_ == 4);
      if (!list_field || object) return false;
      if (level.kind == Kind::Root) {
        next = field_ == 0 ? Kind::TocList : Kind::ChunkList;
      } else {
        next = Kind::OmittedList;
      }
    }
    levels_.push_back(Level{next, object, 0, {}});
    return true;
  }

  bool close() {
    levels_.pop_back();
    field_ = -1;
    return true;
  }

  DocContent content_;
  std::vector<Level> levels_;
  int field_ = -1;
  bool bool_ = false;
  std::uint64_t unsigned_ = 0;
  string_t* string_ = nullptr;
};

}  // namespace

std::optional<DocContent> read_doc_content(std::string_view json_text) {
  if (json_text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  ContentSax sax;
  try {
    if (!Json::sax_parse(json_text.begin(), json_text.end(), &sax, Json::input_format_t::json,
                         /*strict=*/true)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return sax.take();
}

}  // namespace zelt
