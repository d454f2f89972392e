#pragma once
// The `speed` setting (1.0 is normal) as the whole percent every speech request carries.

#include <cstdint>

namespace zelt {

// speed x 100 rounded half away from zero, saturated (NaN gives 0), then held within 10..300.
std::uint32_t speed_percent(double speed);

}  // namespace zelt
