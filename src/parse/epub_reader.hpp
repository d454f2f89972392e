#pragma once
// EPUB books to blocks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "parse/blocks.hpp"
#include "parse/zip_archive.hpp"
#include "util/result.hpp"

namespace zelt {

Result<DocBlocks> parse_epub(const std::filesystem::path& path, const std::string& default_title);
// The same with other bounds on what the archive may make the reader hold.
Result<DocBlocks> parse_epub(const std::filesystem::path& path, const std::string& default_title,
                             const ZipLimits& limits);

// One entry of an NCX table of contents.
struct NcxEntry {
  std::string label;   // collapsed, never empty
  std::uint8_t level;  // nesting depth among navPoints, 1 to 6
  std::string target;  // "src" of its content element, maybe with a "#" fragment; may be empty
};

// The navPoints of an NCX document in the order they begin; never fails.
std::vector<NcxEntry> parse_epub_ncx(std::string_view text);

// The folder part of an entry name: before its last "/", empty when there is none or it is the
// first character.
std::string parent_dir(std::string_view path);

// The entry name that `href` written in folder `base` names: a leading "/" starts at the root;
// empty and "." segments are dropped and ".." removes the segment before it (never climbing above
// the root). Percent escapes are not decoded.
std::string resolve_href(std::string_view base, std::string_view href);

}  // namespace zelt
