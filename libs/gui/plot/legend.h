#pragma once

#include "gui/plot/plot.h"

namespace korvel::gui {

/// The legend of a plot in one frame. It is laid out and used before the items are drawn, and painted after them.
class LegendBox {
public:
    /// A click on an entry adds its name to `hidden`, or removes it.
    LegendBox(Ui& ui, Id id, const Legend& legend, const Rect& frame, std::span<const PlotItem> items,
              std::vector<std::string>& hidden);

    /// The name of the entry under the pointer, if any.
    std::string_view hovered() const { return hovered_; }
    void paint() const;

private:
    struct Entry {
        const PlotItem* item; ///< The first of its name.
        bool one_colour = true;
        bool hidden = false;
        TextLayoutRef label{};
        Rect rect{};
    };

    void lay_out(const Rect& room, Anchor corner);
    void paint_swatch(const Painter& painter, const Entry& entry) const;

    Ui& ui_;
    Rect frame_;
    float opacity_;
    Rect box_;
    std::vector<Entry> entries_;
    std::string_view hovered_;
};

} // namespace korvel::gui
