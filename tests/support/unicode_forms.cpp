#include "support/unicode_forms.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace zelt::test {

namespace {

// "" where ICU fails.
std::string normalized(const std::string& text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = instance(status);
  std::string out;
  if (U_FAILURE(status)) return out;
  form->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(out);
  return U_FAILURE(status) ? std::string() : out;
}

}  // namespace

std::string composed(const std::string& text) {
  return normalized(text, icu::Normalizer2::getNFCInstance);
}

std::string folded(const std::string& text) {
  return normalized(text, icu::Normalizer2::getNFKCInstance);
}

}  // namespace zelt::test
