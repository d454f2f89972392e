#include "parse/doc_legacy_reader.hpp"

#include <array>

#include "parse/decode.hpp"
#include "parse/plain_text.hpp"
#include "util/confined_process.hpp"

namespace zelt {

namespace {

struct Converter {
  const char* program;
  std::vector<std::string> options;
};

}  // namespace

Result<DocBlocks> parse_doc_legacy(const std::filesystem::path& path,
                                   const std::string& default_title, const ProcessLimits& limits,
                                   const Confinement& confinement) {
  // Both asked for UTF-8; the path is passed as one absolute argument, never through a shell. A
  // converter that hangs is killed after a minute, one that floods its output is stopped, and one
  // that maps more than the memory limit fails as on a file it cannot read.
  // Both are old C programs fed a file from anywhere: confined, they see that one file only.
  // antiword gives each paragraph on one line: wrapped at its usual width it breaks a hyphenated
  // word at the line end, and the rejoined line would read "multi- block".
  const std::array<Converter, 2> converters{Converter{"antiword", {"-w", "0", "-m", "UTF-8.txt"}},
                                            Converter{"catdoc", {"-dutf-8"}}};
  // Absolute, so a file name that starts with "-" is never read as an option.
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  for (const Converter& c : converters) {
    std::vector<std::string> args = c.options;
    args.push_back(absolute.string());
    auto run = run_confined(confinement, c.program, args, {absolute}, limits);
    if (!run || run->exit_code != 0 || run->out.empty()) continue;
    return parse_plain_text(decode_text(run->out), default_title);
  }
  return fail("doc_legacy_unsupported");
}

}  // namespace zelt
