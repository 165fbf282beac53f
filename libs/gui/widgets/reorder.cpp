#include "gui/widgets/reorder.h"

#include <utility>

#include "gui/widgets/containers.h"
#include "gui/widgets/control.h"

namespace korvel::gui {
namespace {

/// How far above or below its list a row may still be dropped.
constexpr float drop_reach = 24;
constexpr std::string_view grip = "☰";

/// The row of a list that is being dragged, as last told by its handle.
struct RowDrag {
    std::optional<std::size_t> index;
    double seen_s = 0;
};

float marker_height(std::span<const Rect> rows, std::size_t slot) {
    if (slot == 0)
        return rows.front().top() - 2;
    if (slot == rows.size())
        return rows.back().bottom() + 2;
    return (rows[slot - 1].bottom() + rows[slot].top()) / 2;
}

void paint_marker(Ui& ui, const Rect& list, float y) {
    const Painter painter = ui.painter();
    const Color color = ui.themed_text_style().accent;
    y = std::max(y, painter.clip().top() + 2);
    painter.hline(list.left(), list.right(), y, {2, color});
    for (const float x : {list.left(), list.right()})
        painter.circle({x, y}, 3.5f, color);
}

} // namespace

Response drag_handle(Ui& ui, Id list, std::size_t index, std::string_view title, const TextStyle& style) {
    const TextRun runs[] = {{grip, {.color = ui.themed_text_style().text_muted}}, {title, style, 6}};
    const TextLayoutRef text = ui.layout_text(runs, {wrap_width(ui), true});
    const Response response =
        ui.allocate({text->size.x, std::max(text->size.y, metrics::interact_height)}, Sense::Drag, "handle");
    const Color color = ui.themed_text_style().inactive.text;
    paint_text_in(ui.painter().faded(response.dragged ? 0.4f : 1), response.rect, 0, text, color);
    ui.describe(response, {.role = Role::Button, .label = title.empty() ? grip : title});
    if (response.button == MouseButton::Primary && (response.dragged || response.drag_ended))
        ui.memory<RowDrag>(list) = {index, ui.time()};
    if (response.dragged_by(MouseButton::Primary)) {
        const OverlayOptions lifted{.position = ui.input().last_pointer - Vec2{16, 0},
                                    .pivot = anchor::left,
                                    .level = Level::Dragged,
                                    .interactive = false,
                                    .layout = {.frame = popup_frame(ui.themed_text_style(), Margin::symmetric(8, 4))}};
        ui.overlay("lifted", lifted, [&] { ui.painter().text(ui.allocate(text->size).min, text, color); });
    }
    return response.cursor(response.held ? Cursor::Grabbing : Cursor::Grab);
}

std::optional<RowMove> drop_target(Ui& ui, Id list, std::span<const Rect> rows) {
    RowDrag& drag = ui.memory<RowDrag>(list);
    const std::optional<std::size_t> from = std::exchange(drag.index, std::nullopt);
    if (!from || drag.seen_s != ui.time() || *from >= rows.size())
        return std::nullopt;
    Rect bounds = rows.front();
    for (const Rect& row : rows)
        bounds = bounds.united(row);
    const Vec2 pointer = ui.input().last_pointer;
    if (!bounds.expanded({0, drop_reach}).contains(pointer))
        return std::nullopt;

    const auto slot =
        std::size_t(std::ranges::count_if(rows, [&](const Rect& row) { return pointer.y > row.center().y; }));
    const std::size_t to = *from < slot ? slot - 1 : slot;
    if (ui.input().button().released)
        return to == *from ? std::nullopt : std::optional(RowMove{*from, to});
    if (to != *from)
        paint_marker(ui, bounds, marker_height(rows, slot));
    // Beyond the edge of a scroll area, the list comes to the pointer a little at a time.
    const Rect visible = ui.painter().clip();
    if (const Vec2 near = visible.expanded(1).clamp(pointer); !visible.contains(near)) {
        ui.scroll_to({near, near});
        ui.request_repaint(0.05);
    }
    return std::nullopt;
}

} // namespace korvel::gui
