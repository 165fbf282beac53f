#pragma once

#include "gui/plot/axis.h"
#include "gui/plot/items.h"
#include "gui/ui.h"

// A plot is described, filled and shown within one frame:
//
//     gui::Plot plot(ui, "response", {.x = gui::frequency_axis(), .y = gui::value_axis("Magnitude [dB]"),
//                                     .legend = gui::legend_while_hovered(), .readout = level_readout});
//     plot.line(points, {.name = "Woofer"});
//     plot.show();
//
// Dragging moves the view, the wheel zooms it about the pointer (over an axis, that axis alone), the wheel turned
// sideways moves it along, a secondary drag zooms to a box, dragging an axis stretches it alone, and a double click
// returns to the automatic ranges. In a window that scrolls, the wheel scrolls the window, over a plot too: there Ctrl
// and the wheel zoom the plot, as they do everywhere.

namespace korvel::gui {

/// Where a legend sits and when. Its entries read downwards in the order in which their items were added.
struct Legend {
    Anchor corner = anchor::top_right;
    float opacity = 0.75f; ///< Of its background.
    bool always = true;    ///< False: only while the pointer is over the plot.
};

/// A legend that leaves the curves uncovered until the pointer is over the plot.
constexpr Legend legend_while_hovered(Anchor corner = anchor::top_right, float opacity = 0.92f) {
    return {corner, opacity, false};
}

/// What the cross-hair points at: a point of an item near the pointer, or else the pointer itself. A read-out gives the
/// values of what the pointer is over and no other: a curve's point, a vertical line's place, or off every item the
/// pointer's.
struct PlotHover {
    PlotPoint point;
    std::string_view name{}; ///< Of the item, if any.
    std::optional<std::size_t> tag{};
    /// Over a vertical line, whose place is on x alone: `point.y` is the pointer's height, no value of the line.
    bool on_vertical = false;
};

struct PlotOptions {
    std::optional<float> width{};  ///< By default the available width.
    std::optional<float> height{}; ///< With the axes; by default the available height. At least 60.
    Axis x{};
    Axis y{};
    float y_axis_width = 60; ///< The least room for the y axis, so that stacked plots line up.
    std::optional<Legend> legend{};
    /// The text beside the cross-hair; without one the plot has no cross-hair. Empty lines at its start are dropped.
    std::function<std::string(const PlotHover&)> readout{};
};

/// What a plot keeps from one frame to the next.
struct PlotMemory {
    PlotTransform transform;
    bool auto_x = true; ///< The range follows the items until the user moves it.
    bool auto_y = true;
    std::vector<std::string> hidden; ///< The legend entries that were clicked away.
    bool shown = false;
};

/// The memory of a plot of the current window, which the caller may change; null until the plot has been shown.
PlotMemory* plot_memory(Ui& ui, Id id);

/// What the user did with a plot in this frame.
struct PlotResponse {
    Response response;       ///< Of the area inside the axes.
    PlotTransform transform; ///< The view that was drawn, after the user's input.
    bool moved_x = false;    ///< The user changed the range.
    bool moved_y = false;
    bool reset = false; ///< A double click asked for the automatic ranges.
};

/// A plot while it is being filled. Later items are drawn on top.
class Plot {
public:
    /// `id` is unique within the window.
    Plot(Ui& ui, Id id, PlotOptions options);

    /// A line through the points. One without points has no legend entry and takes no colour.
    void line(Series points, Line look = {});
    void markers(Series points, Markers look = {});
    /// A line over the whole height.
    void vertical_line(double x, Line look = {});
    void band(PlotRange x, Band look);
    /// A texture stretched over an area, under the grid.
    void image(Texture texture, const PlotBounds& area);

    /// Imposes a range in this frame; what the user does is applied to it and comes back in the response.
    void set_x_range(const PlotRange& range) { imposed_x_ = range; }
    void set_y_range(const PlotRange& range) { imposed_y_ = range; }

    /// Takes the room, follows the user's input and draws.
    PlotResponse show();

private:
    void add(decltype(PlotItem::shape) shape, Line look);
    /// The bounds of the items shown.
    PlotBounds content_bounds(const PlotMemory& memory) const;
    PlotBounds starting_bounds(PlotMemory& memory) const;

    Ui& ui_;
    Id id_;
    PlotOptions options_;
    std::vector<PlotItem> items_;
    std::size_t automatic_colours_ = 0;
    std::optional<PlotRange> imposed_x_;
    std::optional<PlotRange> imposed_y_;
};

} // namespace korvel::gui
