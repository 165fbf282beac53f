#pragma once

#include <array>
#include <cstdint>

namespace korvel::engine {

/// An 8-bit red, green, blue and alpha value, red first in memory.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    bool operator==(const Rgba&) const = default;
};

/// The colour of a level already mapped to 0 (bottom of the range) … 1 (top): blue, cyan, green, yellow, red.
/// Every level picture and colour bar of the analysis views uses it.
Rgba level_colour(double value);

} // namespace korvel::engine
