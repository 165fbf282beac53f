#include "ui/graphs/model/ranges.h"

#include "ui/graphs/model/graph.h"

namespace korvel::ui {
namespace {

app::AxisRange to_stored(const gui::PlotRange& range) {
    return {range.min, range.max};
}

std::optional<gui::PlotRange> from_stored(const std::optional<app::AxisRange>& range) {
    return range ? std::optional(gui::PlotRange{range->min, range->max}) : std::nullopt;
}

/// Where a plot keeps its x range: with its siblings, or alone.
std::optional<app::AxisRange>& stored_x(const PlotRanges& plot) {
    if (!plot.sync_x_axis)
        return plot.state[plot.kind].saved_x;
    return is_time_graph(plot.kind) ? plot.state.shared_x_bounds_temporal : plot.state.shared_x_bounds;
}

/// Synchronised time plots follow their curves together or not at all.
bool time_axis_follows(const PlotRanges& plot) {
    return plot.sync_x_axis ? plot.state.impulse.auto_x && plot.state.step.auto_x : plot.state[plot.kind].auto_x;
}

void set_time_axis_follows(const PlotRanges& plot, bool follows) {
    plot.state[plot.kind].auto_x = follows;
    if (plot.sync_x_axis)
        plot.state.impulse.auto_x = plot.state.step.auto_x = follows;
}

void reset_x(const PlotRanges& plot) {
    app::GraphBounds& own = plot.state[plot.kind];
    if (is_time_graph(plot.kind)) {
        own.auto_x |= plot.kind == project::GraphType::Etc;
        if (plot.automatic_x.valid()) {
            stored_x(plot) = to_stored(plot.automatic_x);
            set_time_axis_follows(plot, true);
        }
    } else if (plot.sync_x_axis) {
        stored_x(plot) = to_stored(plot.automatic_x);
    } else {
        own.saved_x.reset();
        own.auto_x = true;
    }
}

} // namespace

ImposedRanges PlotRanges::impose() const {
    app::GraphBounds& own = state[kind];
    std::optional<app::AxisRange>& x = stored_x(*this);
    const bool over_time = is_time_graph(kind);
    // A range that followed curves which are gone was theirs, not the user's: it goes with them.
    if (over_time && time_axis_follows(*this))
        x = automatic_x.valid() ? std::optional(to_stored(automatic_x)) : std::nullopt;
    else if (over_time && automatic_x.valid() && !x)
        x = to_stored(automatic_x);
    if (automatic_y.valid() && (own.auto_y || !own.saved_y))
        own.saved_y = to_stored(automatic_y);
    if (over_time && !x) // Else the plot would go on showing the range of curves or a project that are gone.
        return {empty_time_axis_ms, from_stored(own.saved_y)};
    return {!x && own.auto_x ? automatic_x : from_stored(x), from_stored(own.saved_y)};
}

void PlotRanges::write_back(const RangeGesture& gesture) const {
    app::GraphBounds& own = state[kind];
    if (gesture.holds_view()) {
        stored_x(*this) = to_stored(gesture.shown.x);
        own.saved_y = to_stored(gesture.shown.y);
        own.auto_y = false;
        if (is_time_graph(kind))
            set_time_axis_follows(*this, false);
        else if (gesture.moved_x)
            own.auto_x = false;
    }
    if (gesture.reset) {
        reset_x(*this);
        own.auto_y = true;
        if (kind != project::GraphType::THD)
            own.saved_y.reset();
    }
}

} // namespace korvel::ui
