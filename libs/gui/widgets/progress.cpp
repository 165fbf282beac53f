#include "gui/widgets/progress.h"

#include <array>
#include <numbers>

#include "base/numeric.h"
#include "gui/widgets/control.h"

namespace korvel::gui {
namespace {

/// Work in the background should not have to share the processor with sixty frames a second.
constexpr double animation_step_s = 1.0 / 30;
constexpr double turn = 2 * std::numbers::pi;

void paint_turning_arc(Ui& ui, Vec2 center, float radius, double sweep_rad, Color color) {
    std::array<Vec2, 20> points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double angle = ui.time() * turn + sweep_rad * double(i) / double(points.size() - 1);
        points[i] = center + Vec2{float(std::cos(angle)), float(std::sin(angle))} * radius;
    }
    ui.painter().polyline(points, {1.8f, color});
    if (ui.painter().visible({center, center}))
        ui.request_repaint(animation_step_s);
}

} // namespace

Response themed_progress_bar(Ui& ui, double fraction, const ProgressOptions& options) {
    constexpr float height = metrics::interact_height;
    constexpr float radius = height / 2;
    const ThemePalette& theme = ui.themed_text_style();
    const Response response =
        ui.allocate({std::min(options.width, ui.available_width()), height}, Sense::Hover, "progress");
    const Rect bar = response.rect;
    const Rect done =
        Rect::from_size(bar.min, {std::max(float(min_of(max_of(fraction, 0.0), 1.0)) * bar.width(), height), height});
    const float dimming = options.animate ? 0.3f * (1 - float(std::abs(std::cos(ui.time())))) : 0;
    const Painter painter = ui.painter().clipped(bar);
    painter.box(bar, {.fill = theme.extreme_fill, .stroke = {1, theme.border}, .radius = radius});
    painter.fill(done, options.fill.value_or(theme.accent_fill).mixed(black, dimming), radius);

    const float indent = ui.style().item_spacing.x;
    const TextLayoutRef text =
        ui.layout_text(options.text, {.size = metrics::small_text, .tabular = true}, {bar.width() - 2 * indent, true});
    if (options.animate)
        paint_turning_arc(ui, done.at(anchor::right) - Vec2{radius, 0}, radius - 3, turn * 2 / 3 * std::sin(ui.time()),
                          theme.on_accent.faded(0.7f));
    paint_text_in(painter.clipped(done), bar, indent, text, theme.on_accent);
    paint_text_in(painter.clipped({done.at(anchor::top_right), bar.max}), bar, indent, text, theme.text);
    ui.describe(response, {.role = Role::Progress, .label = options.text});
    return response;
}

Response spinner(Ui& ui, float size) {
    const Response response = ui.allocate({size, size}, Sense::Hover, "spinner");
    const float radius = size / 2 - 1.5f;
    ui.painter().circle(response.rect.center(), radius, transparent, {1.8f, ui.themed_text_style().inactive.fill});
    paint_turning_arc(ui, response.rect.center(), radius, turn / 3, ui.themed_text_style().accent);
    ui.describe(response, {.role = Role::Progress});
    return response;
}

} // namespace korvel::gui
