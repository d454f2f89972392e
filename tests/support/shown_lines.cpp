#include "support/shown_lines.hpp"

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <memory>

#include "pdf/line_direction.hpp"
#include "pdf/line_traits.hpp"
#include "pdf/reading_order.hpp"

namespace zelt::test {

namespace {

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

}  // namespace

std::vector<pdf::PdfLine> shown_paragraph(const std::vector<std::string>& lines,
                                          bool right_to_left) {
  std::string all;
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;  // UTF-16 start and limit
  std::int32_t at = 0;
  for (const std::string& line : lines) {
    if (!all.empty()) {
      all += ' ';
      ++at;
    }
    all += line;
    const auto length = icu::UnicodeString::fromUTF8(line).length();
    ranges.emplace_back(at, at + length);
    at += length;
  }
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(all);
  std::unique_ptr<UBiDi, BidiCloser> para(ubidi_open());
  std::unique_ptr<UBiDi, BidiCloser> row(ubidi_open());
  UErrorCode status = U_ZERO_ERROR;
  ubidi_setPara(para.get(), text.getBuffer(), text.length(), right_to_left ? 1 : 0, nullptr,
                &status);
  std::vector<pdf::PdfLine> out;
  for (const auto& [start, limit] : ranges) {
    ubidi_setLine(para.get(), start, limit, row.get(), &status);
    std::vector<std::int32_t> map(static_cast<std::size_t>(limit - start));
    ubidi_getVisualMap(row.get(), map.data(), &status);
    pdf::PdfLine line;
    pdf::PdfShownLine shown;
    for (std::int32_t i : map) {
      // One character a glyph (the texts hold none beyond the Basic Multilingual Plane).
      text.tempSubString(start + i, 1).toUTF8String(shown.text);
      shown.ends.push_back(static_cast<std::uint32_t>(shown.text.size()));
    }
    if (pdf::holds_right_to_left(shown.text)) {
      pdf::read_shown_line(line, std::move(shown));
    } else {  // kept as shown, as glyph collection keeps a line without such letters
      line.text = std::move(shown.text);
    }
    line.traits = pdf::line_traits(line.text);
    out.push_back(std::move(line));
  }
  if (U_FAILURE(status)) out.clear();
  return out;
}

pdf::PdfLine shown_line(const std::string& line, bool right_to_left) {
  std::vector<pdf::PdfLine> lines = shown_paragraph({line}, right_to_left);
  return lines.empty() ? pdf::PdfLine{} : std::move(lines.front());
}

}  // namespace zelt::test
