#include "parse/doc_legacy_reader.hpp"

namespace zelt {

// Provisional until this reader lands.
Result<DocBlocks> parse_doc_legacy(const std::filesystem::path&, const std::string&) {
  return fail("not_implemented");
}

}  // namespace zelt
