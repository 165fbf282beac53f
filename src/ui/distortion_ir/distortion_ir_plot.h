#pragma once

#include "app/distortion_ir.h"
#include "gui/color.h"
#include "gui/plot/transform.h"
#include "gui/ui.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::ui {

/// One line of the distortion plot: a harmonic's response on its own time axis, in ms from its peak.
struct DistortionIrLine {
    std::string name; ///< Empty for the ungated responses under the envelope.
    std::vector<gui::PlotPoint> points;
    gui::Color colour;
    bool dotted = false;
};

/// "H2" to "H7", then "R" for the rest; `index` 0 is H2.
std::string harmonic_name(std::size_t index);

/// The colour of harmonic `index`; the hues come round every five harmonics.
gui::Color harmonic_colour(std::size_t index);

/// The gated responses of the measurement's harmonics, each with its peak at 0 ms and, with `normalise`, a peak of 1;
/// while the envelope shows at `highlight` strength, the ungated responses too, dotted and faded.
std::vector<DistortionIrLine> distortion_ir_lines(const project::OffAxisMeasurement& measurement, double fs,
                                                  bool normalise, std::optional<double> highlight);

/// The smallest and largest finite time and amplitude of the lines.
gui::PlotBounds distortion_ir_data_bounds(const std::vector<DistortionIrLine>& lines);

/// The view that fits the data: 2 % more time on each side, and a tenth of the amplitudes' span (0.1 when flat).
std::pair<app::AxisBounds, app::AxisBounds> fitted_distortion_view(const gui::PlotBounds& data);

/// What the window gives the plot.
struct DistortionPlotInput {
    const project::OffAxisMeasurement& measurement;
    const dsp::HarmonicWindow& harmonic_window;
    double fs = 0.0;
    std::optional<double> highlight;
};

/// The lines, the envelope of the manual window while it is highlighted, and the remembered view of `window`.
void distortion_ir_plot(gui::Ui& ui, app::DistortionIrWindow& window, const DistortionPlotInput& input);

} // namespace korvel::ui
