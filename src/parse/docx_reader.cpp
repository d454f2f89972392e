#include "parse/docx_reader.hpp"

namespace zelt {

// Provisional until this reader lands.
Result<DocBlocks> parse_docx(const std::filesystem::path&, const std::string&) {
  return fail("not_implemented");
}

}  // namespace zelt
