#include "parse/epub_reader.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "parse/decode.hpp"
#include "parse/html_reader.hpp"
#include "parse/package_xml.hpp"
#include "parse/xml_reader.hpp"

namespace zelt {

namespace {

bool is_open(const xml::Event& e) {
  return e.kind == xml::EventKind::Start || e.kind == xml::EventKind::Empty;
}

Result<std::string> rootfile_path(std::string_view container) {
  xml::Reader reader(container, package_xml_options());
  for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
    if (is_open(e) && e.name == "rootfile") {
      // Only the first rootfile counts, with or without its path.
      if (auto path = reader.attribute("full-path")) return std::move(*path);
      break;
    }
  }
  return fail("epub: no rootfile");
}

struct Package {
  std::map<std::string, std::string, std::less<>> manifest;  // item id -> href
  std::optional<std::string> ncx_href;
  std::vector<std::string> spine;  // idrefs in reading order
};

Package read_package(std::string_view opf) {
  Package package;
  xml::Reader reader(opf, package_xml_options());
  for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
    if (!is_open(e)) continue;
    if (e.name == "item") {
      std::string id = reader.attribute("id").value_or("");
      std::string href = reader.attribute("href").value_or("");
      if (reader.attribute("media-type") == "application/x-dtbncx+xml") package.ncx_href = href;
      if (!id.empty() && !href.empty()) package.manifest.insert_or_assign(std::move(id), href);
    } else if (e.name == "itemref") {
      if (auto idref = reader.attribute("idref")) package.spine.push_back(std::move(*idref));
    }
  }
  return package;
}

// A chapter read and parsed once, however often the spine lists it.
struct Chapter {
  std::uint32_t remaining = 0;  // occurrences in the spine not yet appended
  bool loaded = false;
  bool readable = false;
  HtmlBlocks html;
  std::uint64_t cost = 0;  // what one more copy of its blocks adds to memory, roughly
};

// Makes sure the chapter at `path` has been read (a missing or damaged one is left unreadable
// and skipped); fails only when the archive's limits refuse it.
Status load_chapter(ZipArchive& archive, const std::string& path, Chapter& chapter) {
  if (chapter.loaded) {
    // A repeated chapter costs memory like a new one: a spine that lists one chapter a million
    // times must hit the archive's limit, not exhaust memory.
    return archive.charge(chapter.cost);
  }
  chapter.loaded = true;
  auto bytes = read_archive_bytes(archive, path);
  if (!bytes) {
    if (bytes.error().kind == EntryFailure::TooLarge) return fail(std::move(bytes.error().message));
    return {};
  }
  chapter.readable = true;
  chapter.html = parse_html_blocks(decode_text(*bytes));
  chapter.cost = bytes->size() + chapter.html.blocks.size() * sizeof(Block);
  return archive.charge(chapter.html.blocks.size() * sizeof(Block));
}

// Some books write their NCX targets relative to the wrong folder ("ch2.xhtml" for the chapter
// "Text/ch2.xhtml"); such a target still names the first chapter of the spine that lies under
// some folder with that name, rather than sending every entry to the start of the book.
std::optional<std::string> chapter_in_subfolder(
    const std::vector<std::pair<const std::string, Chapter>*>& reading_order,
    const std::string& file) {
  if (file.empty()) return std::nullopt;
  for (const auto* slot : reading_order) {
    const std::string& path = slot->first;
    if (path.size() > file.size() && path.ends_with(file) &&
        path[path.size() - file.size() - 1] == '/') {
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string parent_dir(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

std::string resolve_href(std::string_view base, std::string_view href) {
  std::string candidate;
  if (href.starts_with('/')) {
    candidate = href.substr(href.find_first_not_of('/') == std::string_view::npos
                                ? href.size()
                                : href.find_first_not_of('/'));
  } else if (base.empty()) {
    candidate = href;
  } else {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    candidate.append(base).append("/").append(href);
  }
  std::vector<std::string_view> kept;
  std::string_view rest = candidate;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::string_view segment : kept) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

std::vector<NcxEntry> parse_epub_ncx(std::string_view text) {
  struct Frame {
    std::size_t slot;  // its place in `entries`, taken when it begins
    std::string label, target, text;
    bool in_text = false;
  };
  std::vector<std::optional<NcxEntry>> entries;
  std::vector<Frame> open;
  auto close = [&](Frame& frame) {
    std::string label = collapse_whitespace(frame.label);
    if (!label.empty())
      entries[frame.slot]->label = std::move(label);
    else
      entries[frame.slot].reset();
  };

  xml::Reader reader(text, package_xml_options());
  for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof; e = reader.next()) {
    if (e.kind == xml::EventKind::Start && e.name == "navPoint") {
      auto level = static_cast<std::uint8_t>(std::min<std::size_t>(open.size() + 1, 6));
      open.push_back(Frame{entries.size(), {}, {}, {}});
      entries.emplace_back(NcxEntry{{}, level, {}});
    } else if (e.kind == xml::EventKind::End && e.name == "navPoint") {
      if (!open.empty()) {
        close(open.back());
        open.pop_back();
      }
    } else if (open.empty()) {
      continue;  // the book's own title and author in the head, page lists
    } else if (e.kind == xml::EventKind::Start && e.name == "text") {
      open.back().in_text = true;
      open.back().text.clear();
    } else if (e.kind == xml::EventKind::End && e.name == "text") {
      if (open.back().in_text) {
        open.back().label = std::move(open.back().text);
        open.back().in_text = false;
      }
    } else if (is_open(e) && e.name == "content") {
      entries[open.back().slot]->target = reader.attribute("src").value_or("");
    } else if (e.kind == xml::EventKind::Text && open.back().in_text && !e.unresolved) {
      open.back().text.append(e.text);
    }
  }
  // navPoints left open by a cut-off file keep what they had.
  for (auto it = open.rbegin(); it != open.rend(); ++it) close(*it);

  std::vector<NcxEntry> out;
  out.reserve(entries.size());
  for (auto& entry : entries) {
    if (entry) out.push_back(std::move(*entry));
  }
  return out;
}

Result<DocBlocks> parse_epub(const std::filesystem::path& path, const std::string& default_title) {
  return parse_epub(path, default_title, ZipLimits{});
}

Result<DocBlocks> parse_epub(const std::filesystem::path& path, const std::string& default_title,
                             const ZipLimits& limits) {
  ZELT_TRY(ZipArchive archive, ZipArchive::open(path, limits));
  ZELT_TRY(std::string container, read_archive_entry(archive, "META-INF/container.xml"));
  ZELT_TRY(std::string opf_path, rootfile_path(container));
  ZELT_TRY(std::string opf, read_archive_entry(archive, opf_path));

  DocBlocks out;
  PackageMetadata meta = read_dc_metadata(opf);
  out.title = meta.title.empty() ? default_title : std::move(meta.title);
  out.author = std::move(meta.author);
  const Package package = read_package(opf);
  const std::string package_dir = parent_dir(opf_path);

  std::vector<NcxEntry> ncx;
  std::string ncx_dir;
  if (package.ncx_href) {
    std::string ncx_path = resolve_href(package_dir, *package.ncx_href);
    auto ncx_bytes = read_archive_bytes(archive, ncx_path);
    if (ncx_bytes) {
      ncx = parse_epub_ncx(utf8_text(std::move(*ncx_bytes)));
    } else if (ncx_bytes.error().kind == EntryFailure::TooLarge) {
      return fail(std::move(ncx_bytes.error().message));
    }
    ncx_dir = parent_dir(ncx_path);
  }

  // The spine resolved first, so that each chapter is read once and its blocks are moved, not
  // copied, at its last occurrence.
  std::unordered_map<std::string, Chapter> chapters;
  std::vector<std::pair<const std::string, Chapter>*> reading_order;
  for (const std::string& id : package.spine) {
    auto item = package.manifest.find(id);
    if (item == package.manifest.end()) continue;
    auto& slot = *chapters.try_emplace(resolve_href(package_dir, item->second)).first;
    ++slot.second.remaining;
    reading_order.push_back(&slot);
  }

  std::unordered_map<std::string, std::uint32_t> chapter_starts;
  std::vector<BlockTocEntry> chapter_toc;
  for (auto* slot : reading_order) {
    const std::string& chapter_path = slot->first;
    Chapter& chapter = slot->second;
    const auto first_block = static_cast<std::uint32_t>(out.blocks.size());
    chapter_starts.insert_or_assign(chapter_path, first_block);
    ZELT_TRY_STATUS(load_chapter(archive, chapter_path, chapter));
    if (!chapter.readable) continue;
    for (const BlockTocEntry& entry : chapter.html.toc) {
      chapter_toc.push_back(BlockTocEntry{entry.title, entry.level, entry.block + first_block});
    }
    auto& blocks = chapter.html.blocks;
    if (--chapter.remaining == 0) {
      out.blocks.insert(out.blocks.end(), std::make_move_iterator(blocks.begin()),
                        std::make_move_iterator(blocks.end()));
      blocks = {};
    } else {
      out.blocks.insert(out.blocks.end(), blocks.begin(), blocks.end());
    }
  }

  if (ncx.empty()) {
    out.toc = std::move(chapter_toc);
    return out;
  }
  for (NcxEntry& entry : ncx) {
    std::string_view file = std::string_view(entry.target).substr(0, entry.target.find('#'));
    std::uint32_t block = 0;
    if (auto it = chapter_starts.find(resolve_href(ncx_dir, file)); it != chapter_starts.end()) {
      block = it->second;
    } else if (auto raw = chapter_starts.find(std::string(file)); raw != chapter_starts.end()) {
      block = raw->second;
    } else if (auto near = chapter_in_subfolder(reading_order, resolve_href("", file))) {
      block = chapter_starts.at(*near);
    }
    out.toc.push_back(BlockTocEntry{std::move(entry.label), entry.level, block});
  }
  return out;
}

}  // namespace zelt
