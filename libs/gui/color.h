#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel::gui {

/// An 8-bit sRGB colour with premultiplied alpha. The default is transparent.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    static constexpr Color rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return {red, green, blue, 255};
    }
    /// An opaque colour written as 0xRRGGBB.
    static constexpr Color hex(std::uint32_t code) {
        return rgb(std::uint8_t(code >> 16), std::uint8_t(code >> 8), std::uint8_t(code));
    }
    /// A colour given with straight (not premultiplied) alpha.
    static constexpr Color rgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
        return rgb(red, green, blue).faded(float(alpha) / 255.0f);
    }
    /// An opaque colour from hue (in turns), saturation and value in linear light.
    static Color from_linear_hsv(float hue, float saturation, float value);

    /// This colour at a fraction of its opacity: all four channels scaled and rounded.
    constexpr Color faded(float factor) const {
        const auto scale = [factor](std::uint8_t channel) { return to_byte(float(channel) * factor + 0.5f); };
        return {scale(r), scale(g), scale(b), scale(a)};
    }
    /// This colour moved a fraction `t` of the way to `other`, each channel truncated.
    constexpr Color mixed(Color other, float t) const {
        const auto mix = [t](std::uint8_t from, std::uint8_t to) { return to_byte(from + float(to - from) * t); };
        return {mix(r, other.r), mix(g, other.g), mix(b, other.b), mix(a, other.a)};
    }
    constexpr bool operator==(const Color&) const = default;

private:
    static constexpr std::uint8_t to_byte(float value) {
        return value >= 255 ? 255 : value > 0 ? std::uint8_t(value) : 0;
    }
};

inline constexpr Color transparent{};
inline constexpr Color black = Color::hex(0x000000);
inline constexpr Color white = Color::hex(0xffffff);

/// The colour of the driver or curve with this index; neighbours lie a golden angle apart on the hue circle.
Color curve_colour(std::size_t index);

/// The contrast curves keep against the plot behind them (WCAG 2, non-text graphics).
inline constexpr double least_curve_contrast = 3.0;

/// `colour` darkened (on a light background) or lightened (on a dark one) with its hue kept, just enough
/// to stand at `ratio` or more against the opaque `background`; unchanged if it already does. A translucent
/// colour is left as it is.
Color legible_against(Color colour, Color background, double ratio = least_curve_contrast);

} // namespace korvel::gui
