#pragma once

#include "gui/ui.h"

namespace korvel::gui {

/// A row of a list goes from one index to another; `to` is its index after the move.
struct RowMove {
    std::size_t from = 0;
    std::size_t to = 0;
    bool operator==(const RowMove&) const = default;
};

/// The grip "☰" and the title by which row `index` of `list` is dragged. It also reports plain clicks.
Response drag_handle(Ui& ui, Id list, std::size_t index, std::string_view title, const TextStyle& style = {});

/// Call after the rows of `list`: marks where a dragged row would land, and gives the move when it is let go.
std::optional<RowMove> drop_target(Ui& ui, Id list, std::span<const Rect> rows);

} // namespace korvel::gui
