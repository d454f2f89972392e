#pragma once
// The PDF reader entry: layout analysis over the page glyphs, with a plain-text fallback.

#include <filesystem>
#include <string>

#include "parse/blocks.hpp"
#include "util/result.hpp"

namespace zelt {

// A page the library cannot read whole is named in the blocks' unreadable_pages; what it could
// read of the page is kept.
Result<DocBlocks> parse_pdf(const std::filesystem::path& path, const std::string& default_title,
                            bool skip_headers);

}  // namespace zelt
