#include "gui/widgets/control.h"

namespace korvel::gui {

const WidgetStateColours& state_colours(const Response& control) {
    const ThemePalette& theme = control.ui->themed_text_style();
    if (!control.enabled)
        return theme.inactive;
    return control.held ? theme.active : control.hovered ? theme.hovered : theme.inactive;
}

void paint_focus_ring(const Response& control, float radius) {
    if (control.focused)
        control.ui->painter().outline(control.rect.expanded(2), {1.5f, control.ui->themed_text_style().accent_fill},
                                      radius + 2);
}

float control_height(Ui& ui, float text_height) {
    return std::max(metrics::interact_height, text_height + 2 * ui.style().button_padding.y);
}

void paint_chevron(const Painter& painter, Vec2 center, float angle_rad, Color color) {
    const Vec2 ahead{std::cos(angle_rad), std::sin(angle_rad)};
    const Vec2 across{-ahead.y, ahead.x};
    const Vec2 points[] = {center - ahead * 1.8f - across * 3.5f, center + ahead * 1.8f,
                           center - ahead * 1.8f + across * 3.5f};
    painter.polyline(points, {1.4f, color});
}

void paint_check_mark(const Painter& painter, Vec2 center, Color color) {
    const Vec2 points[] = {center + Vec2{-4, 0}, center + Vec2{-1.2f, 2.8f}, center + Vec2{4.2f, -2.5f}};
    painter.polyline(points, {1.6f, color});
}

void paint_text_in(const Painter& painter, const Rect& rect, float indent, TextLayoutRef text, Color color) {
    const Vec2 top_left{rect.left() + indent, rect.center().y - text->size.y / 2};
    painter.text(top_left, std::move(text), color);
}

float wrap_width(Ui& ui) {
    return std::max(ui.available_width(), 90.0f);
}

} // namespace korvel::gui
