#include "tts/speed_percent.hpp"

#include <algorithm>
#include <cmath>

namespace zelt {

std::uint32_t speed_percent(double speed) {
  const double rounded = std::round(speed * 100.0);  // halfway rounds away from zero
  if (std::isnan(rounded)) return 10;
  return static_cast<std::uint32_t>(std::clamp(rounded, 10.0, 300.0));
}

}  // namespace zelt
