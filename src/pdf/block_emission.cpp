#include "pdf/block_emission.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "parse/decode.hpp"
#include "pdf/text_chars.hpp"
#include "util/split_work.hpp"
#include "util/unicode.hpp"

namespace zelt::pdf {

namespace {

constexpr std::array<std::string_view, 5> kCaptionPrefixes = {"рис.", "рис ", "рисунок", "fig.",
                                                              "fig "};

// Tested in this order: "conclusions" must come before "conclusion".
constexpr std::array<std::string_view, 17> kSectionLabels = {
    "аннотация",
    "annotation",
    "ключевые слова",
    "keywords",
    "введение",
    "introduction",
    "выводы",
    "conclusions",
    "заключение",
    "conclusion",
    "изложение основного материала",
    "литература",
    "references",
    "библиографический список",
    "список литературы",
    "abstract",
    "summary",
};

// Beyond this many characters the text before the first sentence mark is prose, not a label.
constexpr std::size_t kMaxLabelTitleChars = 45;

// The image mark the chunker cuts out of the spoken text.
constexpr std::string_view kImageMark = "\uFFFC ";

std::string_view trim_trailing(std::string_view text, std::string_view chars) {
  const std::size_t end = text.find_last_not_of(chars);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

const std::string_view* section_label(std::string_view lowered) {
  for (const std::string_view& label : kSectionLabels) {
    if (lowered.size() <= label.size() || !lowered.starts_with(label)) continue;
    const char next = lowered[label.size()];
    if (next == ' ' || next == '.' || next == ':') return &label;
  }
  return nullptr;
}

// The label's own words as printed ("Ключевые слова" of "Ключевые слова: a, b"), or the label
// itself when the text runs on too long before a sentence mark.
std::string label_entry_title(std::string_view text, std::string_view label) {
  const std::size_t mark = text.find_first_of(".:!?");
  std::string title = collapse_whitespace(text.substr(0, mark));
  title.resize(trim_trailing(title, ";,").size());
  if (char_count(title) <= kMaxLabelTitleChars) return title;
  return std::string(label);
}

// Paragraphs [begin, end) into `out`, numbering the blocks from 0.
void emit_range(const std::vector<PdfParagraph>& paragraphs,
                const std::vector<std::uint8_t>& heading_levels, std::size_t begin, std::size_t end,
                EmittedBlocks& out) {
  out.blocks.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    std::string text = collapse_whitespace(paragraphs[i].text);
    if (text.empty()) continue;
    const std::string lowered = to_lower(text);
    const auto block = static_cast<std::uint32_t>(out.blocks.size());
    const bool caption = std::ranges::any_of(
        kCaptionPrefixes, [&](std::string_view p) { return lowered.starts_with(p); });
    if (caption) {
      out.blocks.push_back({std::string(kImageMark) + text, BlockKind::Paragraph, 0});
      continue;
    }
    const std::uint8_t level = i < heading_levels.size() ? heading_levels[i] : 0;
    if (level != 0) {
      std::string title(zelt::trim_end(trim_trailing(text, ".:")));
      out.toc.push_back({std::move(title), level, block});
      out.blocks.push_back({std::move(text), BlockKind::Heading, level});
      continue;
    }
    if (const std::string_view* label = section_label(lowered)) {
      out.toc.push_back({label_entry_title(text, *label), 1, block});
    }
    out.blocks.push_back({std::move(text), BlockKind::Paragraph, 0});
  }
}

}  // namespace

EmittedBlocks emit_blocks(const std::vector<PdfParagraph>& paragraphs,
                          const std::vector<std::uint8_t>& heading_levels, unsigned threads) {
  // Each paragraph gives at most one block and one entry of its own; the parts are emitted side
  // by side and joined in order, the entries' block numbers moved on by the blocks before them.
  const std::size_t parts = part_count(paragraphs.size(), threads, kMinItemsPerThread);
  std::vector<EmittedBlocks> emitted(parts);
  for_each_part(paragraphs.size(), parts,
                [&](std::size_t part, std::size_t begin, std::size_t end) {
                  emit_range(paragraphs, heading_levels, begin, end, emitted[part]);
                });
  if (parts == 1) return std::move(emitted.front());
  EmittedBlocks out;
  std::size_t blocks = 0;
  std::size_t entries = 0;
  for (const EmittedBlocks& part : emitted) {
    blocks += part.blocks.size();
    entries += part.toc.size();
  }
  out.blocks.reserve(blocks);
  out.toc.reserve(entries);
  for (EmittedBlocks& part : emitted) {
    const auto offset = static_cast<std::uint32_t>(out.blocks.size());
    for (BlockTocEntry& entry : part.toc) {
      entry.block += offset;
      out.toc.push_back(std::move(entry));
    }
    out.blocks.insert(out.blocks.end(), std::make_move_iterator(part.blocks.begin()),
                      std::make_move_iterator(part.blocks.end()));
    part = {};
  }
  return out;
}

}  // namespace zelt::pdf
