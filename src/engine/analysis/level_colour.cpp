#include "engine/analysis/level_colour.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {
namespace {

std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

} // namespace

Rgba level_colour(double value) {
    if (std::isnan(value))
        value = 0.0;
    if (value < 0.25)
        return {0, channel(255.0 * 4.0 * value), 255};
    if (value < 0.5)
        return {0, 255, channel(255.0 * (1.0 - 4.0 * (value - 0.25)))};
    if (value < 0.75)
        return {channel(255.0 * 4.0 * (value - 0.5)), 255, 0};
    return {255, channel(255.0 * (1.0 - 4.0 * (value - 0.75))), 0};
}

} // namespace korvel::engine
