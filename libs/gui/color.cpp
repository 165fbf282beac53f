#include "gui/color.h"

#include <array>
#include <cmath>

namespace korvel::gui {
namespace {

/// The sRGB transfer function (IEC 61966-2-1).
std::uint8_t srgb_byte(float linear) {
    if (!(linear > 0))
        return 0;
    if (linear >= 1)
        return 255;
    const float encoded = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return std::uint8_t(encoded * 255 + 0.5f);
}

} // namespace

Color Color::from_linear_hsv(float hue, float saturation, float value) {
    const float sextant = std::isfinite(hue) ? 6 * (hue - std::floor(hue)) : 0;
    const float f = sextant - std::floor(sextant);
    const float p = value * (1 - saturation);
    const float q = value * (1 - saturation * f);
    const float t = value * (1 - saturation * (1 - f));
    const std::array<std::array<float, 3>, 6> sextants{
        {{value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q}}};
    const auto [red, green, blue] = sextants[std::size_t(sextant) % 6];
    return rgb(srgb_byte(red), srgb_byte(green), srgb_byte(blue));
}

Color curve_colour(std::size_t index) {
    constexpr float golden_ratio_conjugate = 0.618034f;
    return Color::from_linear_hsv(float(index) * golden_ratio_conjugate, 0.85f, 0.5f);
}

} // namespace korvel::gui
