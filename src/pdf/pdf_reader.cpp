#include "pdf/pdf_reader.hpp"

namespace zelt {

// Provisional until the PDF reader entry lands.
Result<DocBlocks> parse_pdf(const std::filesystem::path&, const std::string&, bool) {
  return fail("not_implemented");
}

}  // namespace zelt
