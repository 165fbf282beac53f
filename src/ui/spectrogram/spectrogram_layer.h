#pragma once

#include "dsp/signal/types.h"
#include "gui/plot/plot.h"
#include "ui/graphs/model/graph_line.h"

#include <optional>
#include <span>
#include <vector>

/// The picture of the spectrogram plot and the group-delay line over it.
namespace korvel::ui {

/// The points of a group-delay curve over the picture, in its order: those above 0 Hz as (log10 f, value), or as
/// (value, log10 f) with `frequency_vertical`.
std::vector<gui::PlotPoint> group_delay_points(std::span<const dsp::CurvePoint> curve, bool frequency_vertical);

/// What the plot shows of a spectrogram in one frame.
struct SpectrogramLayer {
    gui::Texture picture;
    gui::PlotBounds area; ///< Of the picture, in plot units.
    /// The view to show, where the plot follows the picture; else the user's own view stays.
    std::optional<gui::PlotBounds> view;
    bool frequency_vertical = true;
    /// The pieces of the group-delay curve to draw, in Hz and the time unit; none while the line is off.
    std::vector<std::span<const dsp::CurvePoint>> group_delay;
    gui::Color group_delay_colour;
};

/// A line for each piece of the group delay that has two points or more: "Group Delay" names the first, once for the
/// legend.
std::vector<GraphLine> spectrogram_group_delay_lines(const SpectrogramLayer& layer);

/// Puts the picture and the group-delay line into the plot, and the view when there is one.
void spectrogram_image_layer(gui::Plot& plot, const SpectrogramLayer& layer);

} // namespace korvel::ui
