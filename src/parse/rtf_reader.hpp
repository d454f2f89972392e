#pragma once
// Rich Text Format to blocks: the text is pulled out of the markup and read as plain text.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "parse/blocks.hpp"
#include "util/result.hpp"

namespace zelt {

// The document text without markup, skipped destinations and control words; never fails.
std::string extract_rtf_text(std::string_view rtf);

// extract_rtf_text over a document handed over in pieces, so that a large file need not be in
// memory whole (its markup can be several times its text).
class RtfExtractor {
 public:
  // `size_hint`: the size of the whole document, to set aside room for its text at once.
  explicit RtfExtractor(std::size_t size_hint = 0);
  ~RtfExtractor();
  RtfExtractor(const RtfExtractor&) = delete;
  RtfExtractor& operator=(const RtfExtractor&) = delete;

  // Reads what it can of `piece` and returns how many bytes it took; the rest must begin the
  // next piece. `last`: nothing follows, and all is taken.
  std::size_t feed(std::string_view piece, bool last);
  // The text so far, decoded as extract_rtf_text decodes it.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

DocBlocks parse_rtf(std::string_view text, const std::string& default_title);

// parse_rtf on a file, which is not held in memory whole when its markup is 7-bit text.
Result<DocBlocks> parse_rtf_file(const std::filesystem::path& path,
                                 const std::string& default_title);

}  // namespace zelt
