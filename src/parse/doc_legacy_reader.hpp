#pragma once
// Legacy Word documents (.doc), through the antiword and catdoc converters to blocks.

#include <filesystem>
#include <string>

#include "parse/blocks.hpp"
#include "util/confined_process.hpp"
#include "util/process.hpp"
#include "util/result.hpp"

namespace zelt {

// Asks antiword, then catdoc, for the text; "doc_legacy_unsupported" when neither gives any.
// They run under `confinement`: by default the system's sandbox where it can run.
Result<DocBlocks> parse_doc_legacy(const std::filesystem::path& path,
                                   const std::string& default_title,
                                   const ProcessLimits& limits = {},
                                   const Confinement& confinement = converter_confinement());

}  // namespace zelt
