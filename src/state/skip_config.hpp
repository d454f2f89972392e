#pragma once
// Which kinds of text are not spoken: the eight switches under the "skip" key of the settings.

namespace zelt {

struct SkipConfig {
  bool urls = true;       // web addresses are cut out of chunk text
  bool emails = true;     // e-mail addresses are cut out of chunk text
  bool code = true;       // code blocks become chunks marked skip
  bool quotes = false;    // quotation blocks become chunks marked skip
  bool footnotes = true;  // chunks that are footnote marks are marked skip
  bool numbers = true;    // chunks that are bare numbers are marked skip
  bool tables = true;     // table blocks become chunks marked skip
  bool headers = true;    // running headers and page numbers are dropped from PDF documents

  bool operator==(const SkipConfig&) const = default;
};

}  // namespace zelt
