#include "ui/hosting/logo.h"

#include "gui/widgets/labels.h"

#include <algorithm>
#include <array>
#include <cmath>

// The mark is a crossover: a low-pass and a high-pass response that meet on a rounded square.
// Its coordinates run from 0 to 1, downwards and to the right.

namespace korvel::ui {
namespace {

using gui::Color;
using gui::Vec2;

constexpr Color plate = Color::hex(0x30343e);
constexpr float corner_radius = 0.22f;
constexpr float stroke_width = 0.085f;

struct Trace {
    std::array<Vec2, 25> points;
    Color color;
};

/// The level of a fourth-order Linkwitz-Riley low-pass over log frequency, or its mirror image.
Trace response(bool mirrored, Color color) {
    Trace trace{{}, color};
    for (std::size_t index = 0; index < trace.points.size(); ++index) {
        const float along = float(index) / float(trace.points.size() - 1);
        const float loss_db = 20 * std::log10(1 + std::exp2(12 * (along - 0.5f)));
        const float x = 0.18f + 0.64f * along;
        trace.points[index] = {mirrored ? 1 - x : x, 0.32f + loss_db / 88};
    }
    return trace;
}

const std::array<Trace, 2>& traces() {
    static const std::array both{response(true, Color::hex(0xf2f3f5)), response(false, Color::hex(0xe85058))};
    return both;
}

float distance_to(const Trace& trace, Vec2 point) {
    float nearest = gui::unbounded;
    for (std::size_t index = 1; index < trace.points.size(); ++index) {
        const Vec2 step = trace.points[index] - trace.points[index - 1];
        const Vec2 offset = point - trace.points[index - 1];
        const float share = (offset.x * step.x + offset.y * step.y) / (step.x * step.x + step.y * step.y);
        nearest = std::min(nearest, (offset - step * std::clamp(share, 0.0f, 1.0f)).length());
    }
    return nearest;
}

Color icon_pixel(Vec2 point, float pixels) {
    const auto coverage = [&](float depth) { return std::clamp(0.5f + depth * pixels, 0.0f, 1.0f); };
    const auto past_flat_side = [](float at) { return std::max(0.0f, std::abs(at - 0.5f) - (0.5f - corner_radius)); };
    Color color = plate;
    for (const Trace& trace : traces())
        color = color.mixed(trace.color, coverage(stroke_width / 2 - distance_to(trace, point)));
    return color.faded(coverage(corner_radius - Vec2{past_flat_side(point.x), past_flat_side(point.y)}.length()));
}

} // namespace

gui::Texture application_icon(int pixels) {
    gui::Image image{.width = pixels, .height = pixels};
    for (int y = 0; y < pixels; ++y)
        for (int x = 0; x < pixels; ++x)
            image.pixels.push_back(icon_pixel(Vec2{float(x) + 0.5f, float(y) + 0.5f} / float(pixels), float(pixels)));
    return std::make_shared<const gui::Image>(std::move(image));
}

gui::Response logo_mark(gui::Ui& ui, float size) {
    const int pixels = static_cast<int>(std::lround(size * ui.pixels_per_point()));
    gui::Texture& texture = ui.memory<gui::Texture>(gui::Id("logo_mark").at(static_cast<std::uint64_t>(pixels)));
    if (!texture)
        texture = application_icon(pixels);
    return gui::picture(ui, texture, {size, size});
}

gui::Response side_panel_logo(gui::Ui& ui, float height) {
    return ui.row([&] {
        logo_mark(ui, height);
        ui.label("KORVEL", {.size = std::round(0.6f * height),
                            .color = ui.themed_text_style().text,
                            .bold = true,
                            .letter_spacing = 0.08f * height});
    });
}

} // namespace korvel::ui
