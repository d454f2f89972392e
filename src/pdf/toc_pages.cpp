#include "pdf/toc_pages.hpp"

#include <algorithm>
#include <array>

#include "parse/decode.hpp"
#include "pdf/line_text.hpp"
#include "pdf/line_traits.hpp"
#include "pdf/text_chars.hpp"
#include "util/unicode.hpp"

namespace zelt::pdf {

namespace {

// The match keys of "contents", "table of contents", "содержание" and "оглавление".
constexpr std::array<std::string_view, 4> kContentsHeadingKeys = {"contents", "tableofcontents",
                                                                  "содержание", "оглавление"};

bool is_contents_heading_key(std::string_view key) {
  return std::ranges::find(kContentsHeadingKeys, key) != kContentsHeadingKeys.end();
}

bool is_leader(char32_t c) {
  return c == U' ' || c == U'.' || c == U'\u00B7' || c == U'\u2026' || is_white(c);
}

std::size_t count_letters(std::u32string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, is_letter));
}

// Up to three ASCII digits at the very end of `text`: the text before them and their value.
std::optional<std::pair<std::u32string_view, std::uint32_t>> split_page_digits(
    std::u32string_view text) {
  std::size_t start = text.size();
  while (start > 0 && text.size() - start < 3 && is_ascii_digit(text[start - 1])) --start;
  if (start == text.size()) return std::nullopt;
  std::uint32_t page = 0;
  for (char32_t c : text.substr(start)) page = page * 10 + static_cast<std::uint32_t>(c - U'0');
  return std::pair{text.substr(0, start), page};
}

std::u32string_view drop_trailing_leaders(std::u32string_view text) {
  std::size_t n = text.size();
  while (n > 0 && is_leader(text[n - 1])) --n;
  return text.substr(0, n);
}

std::uint8_t item_level(std::string_view title) {
  return static_cast<std::uint8_t>(numbered_heading_level(title).value_or(1));
}

std::optional<std::size_t> locate_with_keys(const PdfTocItem& item,
                                            const std::vector<PdfParagraph>& paragraphs,
                                            const std::vector<std::string>& keys,
                                            std::int64_t page_number_offset,
                                            std::uint32_t last_page) {
  const std::string key = toc_match_key(strip_toc_numbering(item.title));
  const std::int64_t target = static_cast<std::int64_t>(item.page) - page_number_offset;
  if (target > 0) {
    const std::int64_t last = std::min<std::int64_t>(last_page, target + 2);
    for (std::int64_t page = target; page <= last; ++page) {
      for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (paragraphs[i].page == page && keys[i].starts_with(key)) return i;
      }
    }
    if (target <= static_cast<std::int64_t>(last_page)) {
      for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (paragraphs[i].page == target) return i;
      }
    }
  }
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (keys[i].starts_with(key)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string toc_match_key(std::string_view text) {
  std::u32string key;
  for (char32_t c : to_chars(to_lower(text))) {
    const bool keep = c < 0x80
                          ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c)
                          : is_alphabetic(c) || is_numeric(c);
    if (keep) key += c;
  }
  return to_utf8(key);
}

std::string strip_toc_numbering(std::string_view text) {
  const std::string_view t = zelt::trim(text);
  std::size_t run = 0;
  while (run < t.size() && ((t[run] >= '0' && t[run] <= '9') || t[run] == '.' || t[run] == ' ')) {
    ++run;
  }
  if (run == 0 || run == t.size()) return std::string(t);
  return std::string(zelt::trim_start(t.substr(run)));
}

bool is_unlisted_heading(const std::set<std::string>& keys, std::string_view title) {
  const std::string key = toc_match_key(strip_toc_numbering(title));
  return !keys.contains(key) && !is_contents_heading_key(key);
}

std::optional<std::pair<std::string, std::uint32_t>> parse_leader_entry(std::string_view text) {
  const std::u32string chars = to_chars(text);
  const auto split = split_page_digits(pdf::trim_end(chars));
  if (!split) return std::nullopt;
  const std::u32string_view before = pdf::trim_end(split->first);
  if (before.empty()) return std::nullopt;
  const std::u32string_view title_part = drop_trailing_leaders(before);
  if (before.size() - title_part.size() < 2) return std::nullopt;
  std::string title = collapse_whitespace(to_utf8(title_part));
  const std::u32string title_chars = to_chars(title);
  if (title_chars.size() < 4 || count_letters(title_chars) < 3) return std::nullopt;
  return std::pair{std::move(title), split->second};
}

std::optional<std::pair<std::string, std::uint32_t>> parse_bare_page_entry(std::string_view text) {
  const std::u32string chars = to_chars(text);
  const auto split = split_page_digits(pdf::trim_end(chars));
  if (!split) return std::nullopt;
  std::string title = collapse_whitespace(to_utf8(split->first));
  if (count_letters(to_chars(title)) < 3) return std::nullopt;
  return std::pair{std::move(title), split->second};
}

std::vector<PdfTocItem> find_toc_pages(const std::vector<PdfLine>& lines, double body_font_size) {
  const auto heading = std::ranges::find_if(lines, [](const PdfLine& line) {
    return line_chars(line) <= 40 && is_contents_heading_key(toc_match_key(line.text));
  });
  if (heading == lines.end()) return {};
  const std::uint64_t last_item_page = static_cast<std::uint64_t>(heading->page) + 2;

  std::vector<PdfTocItem> items;
  std::string carried;
  bool carried_flag = false;  // the carried text has already waited for one line
  std::optional<std::uint32_t> pending_page;
  const auto clear = [&] {
    carried.clear();
    carried_flag = false;
    pending_page.reset();
  };
  for (auto it = std::next(heading); it != lines.end() && it->page <= last_item_page; ++it) {
    const std::string t(zelt::trim(it->text));
    if (t.empty()) continue;
    const bool heading_like = upper_case_ratio(t) >= 0.8 || it->size >= 1.22 * body_font_size;
    if (heading_like && char_count(t) > 2) break;  // the heading after the contents
    const std::string s = carried.empty() ? t : join_line(carried, t);
    if (auto entry = parse_leader_entry(s)) {
      const std::uint8_t level = item_level(entry->first);
      items.push_back({std::move(entry->first), entry->second, level});
      clear();
      continue;
    }
    if (auto entry = parse_bare_page_entry(s)) {
      // A title whose page came first; its continuation may follow on the next line.
      carried = std::move(entry->first);
      pending_page = entry->second;
      carried_flag = false;
      continue;
    }
    if (pending_page) {
      const std::u32string chars = to_chars(s);
      std::string title = collapse_whitespace(to_utf8(drop_trailing_leaders(chars)));
      if (count_letters(to_chars(title)) >= 3) {
        const std::uint8_t level = item_level(title);
        items.push_back({std::move(title), *pending_page, level});
      }
      clear();
      continue;
    }
    if (carried.empty() && char_count(t) > 90) break;  // running text, not a contents list
    if (!carried_flag) {
      carried = s;
      carried_flag = true;
    } else {
      carried.clear();
      carried_flag = false;
    }
  }
  if (items.size() < 2) items.clear();
  return items;
}

std::optional<std::size_t> locate_toc_item(const PdfTocItem& item,
                                           const std::vector<PdfParagraph>& paragraphs,
                                           std::int64_t page_number_offset,
                                           std::uint32_t last_page) {
  std::vector<std::string> keys;
  keys.reserve(paragraphs.size());
  for (const auto& p : paragraphs) keys.push_back(toc_match_key(p.text));
  return locate_with_keys(item, paragraphs, keys, page_number_offset, last_page);
}

std::vector<BlockTocEntry> merge_toc(std::vector<BlockTocEntry> block_toc,
                                     const std::vector<PdfTocItem>& toc_items,
                                     const std::vector<PdfParagraph>& paragraphs,
                                     std::int64_t page_number_offset, std::uint32_t last_page) {
  if (!toc_items.empty()) {
    std::set<std::string> item_keys;
    for (const auto& item : toc_items)
      item_keys.insert(toc_match_key(strip_toc_numbering(item.title)));
    std::erase_if(block_toc, [&](const BlockTocEntry& entry) {
      return !is_unlisted_heading(item_keys, entry.title);
    });
    std::vector<std::string> keys;
    keys.reserve(paragraphs.size());
    for (const auto& p : paragraphs) keys.push_back(toc_match_key(p.text));
    for (const auto& item : toc_items) {
      if (auto at = locate_with_keys(item, paragraphs, keys, page_number_offset, last_page)) {
        block_toc.push_back({item.title, item.level, static_cast<std::uint32_t>(*at)});
      }
    }
  }
  std::ranges::stable_sort(block_toc, {}, &BlockTocEntry::block);
  std::vector<BlockTocEntry> merged;
  std::string last_key;
  for (auto& entry : block_toc) {
    std::string key = toc_match_key(entry.title);
    if (!merged.empty() && key == last_key) continue;
    last_key = std::move(key);
    merged.push_back(std::move(entry));
  }
  return merged;
}

}  // namespace zelt::pdf
