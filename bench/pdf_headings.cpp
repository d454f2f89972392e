// The headings the PDF reader finds, for comparing two builds over many real documents: for each
// PDF named on the command line (or one path a line on standard input with "-"), one JSON line
// with the file's path, its title, its heading blocks as [block, level, text], its block and word
// counts and the CPU seconds of the parse (this process's, all threads). bench/pdf_headings_diff.py
// lists the headings gained and lost between two such outputs.
//
// Usage: zelt_pdf_headings FILE.pdf...
//        find DIR -name '*.pdf' | zelt_pdf_headings -

#include <sys/resource.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pdf/pdf_reader.hpp"

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words;
}

void report(const std::string& path) {
  nlohmann::json out;
  out["name"] = path;
  const double start = cpu_seconds();
  auto doc = zelt::parse_pdf(path, "document", true);
  out["cpu"] = cpu_seconds() - start;
  if (!doc) {
    out["error"] = doc.error();
  } else {
    out["title"] = doc->title;
    nlohmann::json heads = nlohmann::json::array();
    std::size_t words = 0;
    for (std::size_t i = 0; i < doc->blocks.size(); ++i) {
      const zelt::Block& block = doc->blocks[i];
      words += word_count(block.text);
      if (block.kind == zelt::BlockKind::Heading) heads.push_back({i, block.level, block.text});
    }
    out["heads"] = std::move(heads);
    out["blocks"] = doc->blocks.size();
    out["words"] = words;
  }
  // Text the file holds may be no UTF-8; the line stays one JSON value all the same.
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
            << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: zelt_pdf_headings FILE.pdf... | -\n";
    return 2;
  }
  if (std::string_view(argv[1]) == "-") {
    for (std::string path; std::getline(std::cin, path);) {
      if (!path.empty()) report(path);
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) report(argv[i]);
  return 0;
}
