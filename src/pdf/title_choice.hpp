#pragma once
// The document's title: the information dictionary's, else the most title-like line of the
// first three pages, else the file name made presentable.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/layout_input.hpp"

namespace zelt::pdf {

// The line with its white space collapsed when it may be (part of) a title: 3 to 120
// characters, at least 2 letters, and no boilerplate opening (publisher, UDC, DOI, ISBN...).
std::optional<std::string> title_page_line(std::string_view text);

// How title-like a run of lines looks: size over the body size, capitals, the first page, and
// being centred within the text frame.
struct TitleCandidate {
  std::string text;
  double size = 0;     // of its first line
  double x_left = 0;   // of its first line
  double x_right = 0;  // largest over its lines
  std::uint32_t page = 0;
};
struct TitleFrame {
  std::optional<std::pair<double, double>> text_frame;  // smallest x_left, largest x_right
  double page_width = 595.0;
  double body_font_size = 12.0;
};
double title_score(const TitleCandidate& candidate, const TitleFrame& frame);

std::string choose_title(const std::string& info_title, const std::vector<PdfLine>& lines,
                         const std::map<std::uint32_t, std::pair<double, double>>& page_sizes,
                         double body_font_size, double line_pitch,
                         const std::string& default_title);

// "annual-report_2021" -> "Annual report 2021": separators become spaces and the first
// character, and the first after a separator while no letter came yet, is upper-cased.
std::string tidy_default_title(std::string_view default_title);

}  // namespace zelt::pdf
