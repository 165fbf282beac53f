#pragma once

#include "gui/ui.h"

// What the controls of this library have in common.

namespace korvel::gui {

/// The theme's colours for the state that a control is in.
const WidgetStateColours& state_colours(const Response& control);
/// Rings a control that was reached with the keyboard.
void paint_focus_ring(const Response& control, float radius = metrics::control_radius);
/// The height of a button or a field around a line of text.
float control_height(Ui& ui, float text_height = line_height());
/// Paints a small arrowhead that points to the right, turned clockwise by `angle_rad`.
void paint_chevron(const Painter& painter, Vec2 center, float angle_rad, Color color);
/// The angle at which a chevron points down.
inline constexpr float pointing_down = 1.5707964f;
void paint_check_mark(const Painter& painter, Vec2 center, Color color);
/// Paints a text that starts `indent` from the left of `rect`, centred vertically.
void paint_text_in(const Painter& painter, const Rect& rect, float indent, TextLayoutRef text, Color color);
/// The width at which a label wraps: the available one, but never so little that it becomes a column of letters.
float wrap_width(Ui& ui);

} // namespace korvel::gui
