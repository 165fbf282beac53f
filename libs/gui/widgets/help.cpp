#include "gui/widgets/help.h"

#include "gui/core/context.h"

namespace korvel::gui {

void set_help_opener(Ui& ui, std::function<void(std::string_view anchor)> opener) {
    if (!ui.context().help_opener)
        ui.context().help_opener = std::move(opener);
}

Response help_marker(Ui& ui, std::string_view text, std::string_view anchor) {
    const float side = line_height();
    const Response response = ui.allocate({side, side}, Sense::Hover, "help");
    const Color color = response.hovered ? ui.themed_text_style().text : ui.themed_text_style().text_muted;
    const Painter painter = ui.painter();
    const Vec2 center = response.rect.center();
    painter.circle(center, 0.4f * side, transparent, {1, color});
    painter.circle(center - Vec2{0, 2.8f}, 0.95f, color);
    painter.line(center - Vec2{0, 0.9f}, center + Vec2{0, 3.5f}, {1.4f, color});
    if (response.hovered)
        ui.set_cursor(Cursor::Help);
    return anchor.empty() ? response.tooltip(text) : response.on_hover_help(text, anchor);
}

} // namespace korvel::gui
