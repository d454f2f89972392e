#include "pdf/line_end_hyphens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pdf_lines.hpp"

namespace zelt::pdf {
namespace {

using test::pdf_line;

// Each inner list is one paragraph's lines; paragraphs stand two pitches apart on one page.
std::vector<std::string> paragraphs_of(const std::vector<std::vector<std::string>>& texts) {
  PageMeasures m;
  m.body_font_size = 12.0;
  m.line_pitch = 14.4;
  m.left_margins = {{1, 72.0}};
  std::vector<PdfLine> lines;
  double y = 100;
  for (const auto& paragraph : texts) {
    for (const std::string& text : paragraph) {
      lines.push_back(pdf_line(text, y));
      y += 14.4;
    }
    y += 14.4;
  }
  std::vector<std::string> out;
  for (const PdfParagraph& p : build_paragraphs(lines, m)) out.push_back(p.text);
  return out;
}

using Texts = std::vector<std::string>;

TEST(DocumentHyphens, TheDocumentsOwnSpellingDecides) {
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> lines;
    Texts paragraphs;
  } cases[] = {
      {"no other spelling: the guess stands",
       {{"type of po-", "lariton and socio-", "economic"}},
       {"type of polariton and socio-economic"}},
      {"the joined word elsewhere drops a hyphen the guess kept",
       {{"the socio-", "economic side"}, {"Socioeconomic, said once."}},
       {"the socioeconomic side", "Socioeconomic, said once."}},
      {"the hyphenated word elsewhere keeps a hyphen the guess dropped",
       {{"a well-", "known fact"}, {"It is well-known."}},
       {"a well-known fact", "It is well-known."}},
      {"Latin, in another case",
       {{"analysis and object-", "orientation. In"}, {"Object-Orientation in Use"}},
       {"analysis and object-orientation. In", "Object-Orientation in Use"}},
      {"Cyrillic, in another case",
       {{"Это по-", "моему"}, {"ПО-МОЕМУ так."}},
       {"Это по-моему", "ПО-МОЕМУ так."}},
      {"both spellings elsewhere: the guess stands",
       {{"the socio-", "economic side"}, {"socioeconomic and socio-economic"}},
       {"the socio-economic side", "socioeconomic and socio-economic"}},
      {"other line-end joins of the word are no evidence",
       {{"a well-", "known fact"}, {"and a well-", "known one"}},
       {"a wellknown fact", "and a wellknown one"}},
      {"each split follows its own hyphenated spelling",
       {{"polari-", "ton and po-", "lariton"}, {"A po-lariton."}},
       {"polariton and po-lariton", "A po-lariton."}},
      {"two joins in one paragraph, one dropped and one inserted, each at its place",
       {{"a well-", "known socio-", "economic fact"}, {"well-known socioeconomic"}},
       {"a well-known socioeconomic fact", "well-known socioeconomic"}},
      {"only whole words count, not parts of longer ones",
       {{"a well-", "known fact"}, {"unwell-knownness"}},
       {"a wellknown fact", "unwell-knownness"}},
      // Capitals do not tell a broken word from two words as a small letter does.
      {"second halves that are no words: joined",
       {{"OCTET SE-", "QUENCE and OP-", "TIONAL"}, {"OCTET STRING"}},
       {"OCTET SEQUENCE and OPTIONAL", "OCTET STRING"}},
      {"the second half written alone elsewhere keeps the hyphen",
       {{"ACM SIGACT-", "SIGPLAN Symposium"}, {"SIGPLAN Notices"}},
       {"ACM SIGACT-SIGPLAN Symposium", "SIGPLAN Notices"}},
      {"the second half written alone only in small letters: joined",
       {{"STRETCHSTACKBOTTOMSHIFT-", "DOWN applied"}, {"The shift down of the stack"}},
       {"STRETCHSTACKBOTTOMSHIFTDOWN applied", "The shift down of the stack"}},
      {"the second half only inside a longer word: joined",
       {{"ACM SIGACT-", "SIGPLAN Symposium"}, {"SIGPLAN-sponsored"}},
       {"ACM SIGACTSIGPLAN Symposium", "SIGPLAN-sponsored"}},
      {"in a hyphenated run, the half up to its own hyphen",
       {{"ACM SIGACT-", "SIGPLAN-sponsored"}, {"the SIGPLAN"}},
       {"ACM SIGACT-SIGPLAN-sponsored", "the SIGPLAN"}},
      {"the joined word elsewhere outweighs the half alone",
       {{"an OCTET SE-", "QUENCE"}, {"A SEQUENCE, a QUENCE"}},
       {"an OCTET SEQUENCE", "A SEQUENCE, a QUENCE"}},
      {"Cyrillic capitals",
       {{"ГОСТ Р ИСО-", "МЭК 1234"}, {"стандарт МЭК"}},
       {"ГОСТ Р ИСО-МЭК 1234", "стандарт МЭК"}},
      {"a small second half is not judged by itself",
       {{"a pre-", "sent state"}, {"sent and sent"}},
       {"a present state", "sent and sent"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paragraphs_of(c.lines), c.paragraphs) << c.name;
  }
}

}  // namespace
}  // namespace zelt::pdf
