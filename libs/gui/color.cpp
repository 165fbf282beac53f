#include "gui/color.h"

#include <algorithm>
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

float linear(std::uint8_t byte) {
    const float encoded = float(byte) / 255;
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

double luminance(Color colour) {
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

double contrast(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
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

Color legible_against(Color colour, Color background, double ratio) {
    const double behind = luminance(background);
    if (colour.a != 255 || contrast(luminance(colour), behind) >= ratio)
        return colour;
    // Darker curves on a background that contrasts more with black than with white.
    const bool darken = behind > std::sqrt(1.05 * 0.05) - 0.05;
    const std::array<float, 3> channels{linear(colour.r), linear(colour.g), linear(colour.b)};
    const double now = luminance(colour);
    const double brightest = std::max({channels[0], channels[1], channels[2]});
    // Scaling the linear channels keeps hue and saturation and scales the luminance alike. Lightening, a
    // channel can reach full scale first; the colour then moves towards white. Rounding to bytes can fall
    // just short, so the aim rises by small steps until the result holds.
    for (double aim = ratio; aim < ratio + 1; aim += 0.01) {
        const double wanted = darken ? (behind + 0.05) / aim - 0.05 : aim * (behind + 0.05) - 0.05;
        double scale = now > 0 ? wanted / now : 0;
        double whiten = 0;
        if ((!darken && scale * brightest >= 1) || brightest == 0) {
            scale = brightest > 0 ? 1 / brightest : 0;
            whiten = (wanted - now * scale) / (1 - now * scale);
        }
        const auto byte = [&](float channel) { return srgb_byte(float(channel * scale * (1 - whiten) + whiten)); };
        const Color result = Color::rgb(byte(channels[0]), byte(channels[1]), byte(channels[2]));
        if (contrast(luminance(result), behind) >= ratio)
            return result;
    }
    return darken ? black : white;
}

} // namespace korvel::gui
