#include "util/errno_text.hpp"

#include <string.h>

namespace zelt {

std::string errno_text(int err) {
  // strerrordesc_np is never translated, unlike strerror.
  if (const char* text = ::strerrordesc_np(err)) return text;
  return "Unknown error " + std::to_string(err);
}

}  // namespace zelt
