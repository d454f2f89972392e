#include "pdf/page_measures.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "pdf/line_traits.hpp"

namespace zelt::pdf {

namespace {

constexpr std::size_t kLongLine = 20;   // characters of a line that counts as body text
constexpr std::size_t kMarginLine = 3;  // characters of a line that sets a left margin
// A face holding at least a third of what the most used face holds is one the text is set in.
constexpr std::size_t kTextFaceShare = 3;
// A CSS pixel (1/96 inch), the step a producer of web pages rounds the place of a line to, and how
// far from it a step may lie once rounded.
constexpr double kPixel = 0.75;
constexpr double kRounding = 0.05;

// The value at `at` once `values` were sorted ascending (at < size). A total order, so a stray
// NaN cannot break the selection; only that one place is put in order, not the whole list.
double nth_ascending(std::vector<double>& values, std::size_t at) {
  const auto nth = values.begin() + static_cast<std::ptrdiff_t>(at);
  std::ranges::nth_element(values, nth,
                           [](double a, double b) { return std::strong_order(a, b) < 0; });
  return *nth;
}

// The step a pixel below `step` where at least a tenth of the ascending `gaps` take it (to within
// rounding); `step` itself otherwise. A step taken by a few lines only (a formula's, a listing's)
// is no value the text's lines are rounded to, nor is one that lies nearer.
double pixel_below(const std::vector<double>& gaps, double step) {
  const auto from = std::ranges::lower_bound(gaps, step - kPixel - kRounding);
  const auto to = std::ranges::upper_bound(gaps, step - kPixel + kRounding);
  const auto taken = static_cast<std::size_t>(to - from);
  return taken * 10 >= gaps.size() ? *from : step;
}

}  // namespace

double body_font_size(const std::vector<PdfLine>& lines) {
  std::vector<double> sizes;
  for (const PdfLine& line : lines) {
    if (line_chars(line) >= kLongLine) sizes.push_back(line.size);
  }
  if (sizes.empty()) return 12.0;
  const double median = nth_ascending(sizes, sizes.size() / 2);
  return median >= 3.0 ? median : 12.0;
}

std::vector<std::uint32_t> text_faces(const std::vector<PdfLine>& lines) {
  std::map<std::uint32_t, std::size_t> chars;
  for (const PdfLine& line : lines) {
    // Code set in a typewriter face can outweigh the prose of a program's manual; it sets no
    // measure for the faces of the text, numbered lines or not.
    if (line.face != 0 && !line.monospaced && !line.face_monospaced) {
      chars[line.face] += line_chars(line);
    }
  }
  std::size_t most = 0;
  for (const auto& [face, n] : chars) most = std::max(most, n);
  std::vector<std::uint32_t> faces;
  for (const auto& [face, n] : chars) {
    if (n * kTextFaceShare >= most) faces.push_back(face);
  }
  return faces;
}

double common_text_size(const std::vector<PdfLine>& lines, std::uint32_t pages,
                        std::size_t per_page) {
  std::vector<double> sizes;
  for (const PdfLine& line : lines) {
    if (line_chars(line) >= kLongLine) sizes.push_back(line.size);
  }
  const std::size_t wanted = per_page * pages;
  if (wanted == 0 || sizes.size() < wanted) return 0.0;
  return nth_ascending(sizes, sizes.size() - wanted);
}

double line_pitch(const std::vector<PdfLine>& lines, double body_font_size) {
  std::vector<double> gaps;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const PdfLine& a = lines[i];
    const PdfLine& b = lines[i + 1];
    if (a.page != b.page || line_chars(a) < kLongLine || line_chars(b) < kLongLine) {
      continue;
    }
    const double gap = b.y - a.y;
    if (gap > 0.3 * body_font_size && gap < 3.0 * body_font_size) gaps.push_back(gap);
  }
  double pitch = 1.3 * body_font_size;
  if (!gaps.empty()) {
    // A producer that puts each line at a whole pixel shows one line step as two neighbouring
    // values, in a share that shifts with every line added (Chromium: 15.75 and 16.5 pt for
    // 16.2): the pitch is the shorter of them.
    std::ranges::sort(gaps);  // each within the band, none NaN
    pitch = pixel_below(gaps, gaps[3 * gaps.size() / 10]);
  }
  return pitch < 1.0 ? 1.0 : pitch;
}

std::map<std::uint32_t, double> left_margins(const std::vector<PdfLine>& lines, bool right_column) {
  std::map<std::uint32_t, double> margins;
  for (const PdfLine& line : lines) {
    if (line_chars(line) < kMarginLine || (right_column && line.column != 2)) continue;
    const auto [it, added] = margins.try_emplace(line.page, line.x_left);
    if (!added && line.x_left < it->second) it->second = line.x_left;
  }
  for (auto& [page, x] : margins) {
    if (!std::isfinite(x)) x = 0.0;
  }
  return margins;
}

double left_margin(const std::map<std::uint32_t, double>& margins, std::uint32_t page) {
  const auto it = margins.find(page);
  return it == margins.end() ? 0.0 : it->second;
}

double line_left_margin(const PageMeasures& measures, const PdfLine& line) {
  if (line.column == 2) {
    const auto it = measures.right_column_margins.find(line.page);
    if (it != measures.right_column_margins.end()) return it->second;
  }
  return left_margin(measures.left_margins, line.page);
}

std::map<std::pair<std::uint32_t, std::uint8_t>, double> text_right_edges(
    const std::vector<PdfLine>& lines) {
  std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<double>> ends;
  std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<double>> right_to_left_ends;
  for (const PdfLine& line : lines) {
    const std::size_t chars = line_chars(line);
    if (chars >= kLongLine) {
      ends[{line.page, line.column}].push_back(line.x_right);
    } else if (line.shown != nullptr && chars >= kMarginLine) {
      right_to_left_ends[{line.page, line.column}].push_back(line.x_right);
    }
  }
  // A narrow column of right-to-left text holds few lines that long, and all its lines stand at
  // the edge they are set from.
  for (auto& [at, xs] : right_to_left_ends) ends.try_emplace(at, std::move(xs));
  std::map<std::pair<std::uint32_t, std::uint8_t>, double> edges;
  for (auto& [at, xs] : ends) edges.emplace_hint(edges.end(), at, nth_ascending(xs, xs.size() / 2));
  return edges;
}

std::optional<double> line_right_edge(const PageMeasures& measures, const PdfLine& line) {
  const auto it = measures.right_edges.find({line.page, line.column});
  if (it == measures.right_edges.end()) return std::nullopt;
  return it->second;
}

double indent_step(double body_font_size) {
  return std::max(0.7 * body_font_size, 3.0);
}

PageMeasures measure_pages(const std::vector<PdfLine>& lines) {
  PageMeasures m;
  m.body_font_size = body_font_size(lines);
  m.text_faces = text_faces(lines);
  m.line_pitch = line_pitch(lines, m.body_font_size);
  m.left_margins = left_margins(lines);
  m.right_column_margins = left_margins(lines, true);
  m.right_edges = text_right_edges(lines);
  return m;
}

}  // namespace zelt::pdf
