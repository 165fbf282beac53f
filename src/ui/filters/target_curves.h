#pragma once

#include "app/filters/target_rules.h"
#include "dsp/design/correction_stages.h"
#include "gui/color.h"
#include "gui/plot/series.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

/// What the preview of a target shows, in the units of its plot: log10 of hertz, and decibels or degrees.
namespace korvel::ui {

using PlotPoints = std::vector<gui::PlotPoint>;

/// A phase correction that is shown against a phase target.
struct PreviewOverlay {
    std::string name;
    gui::Color colour;
    std::shared_ptr<const dsp::CorrectionStages> design;
    gui::PlotCurveRef curve; ///< The design's excess phase.
};

/// The points of a curve whose frequency is above 0.
PlotPoints on_log_axis(dsp::CurveView curve);

/// The curves of a target.
struct TargetCurves {
    PlotPoints target;
    PlotPoints without_filters; ///< Empty unless a filter makes it differ.
};

TargetCurves target_curves(const dsp::TargetCurveConfig& config, app::TargetRole role, double nyquist_hz);

/// How a preview is framed vertically.
struct PreviewRange {
    gui::PlotRange included;
    double floor = 0.0; ///< The curves are cut off here, so that a roll-off does not flatten the rest.
};

PreviewRange preview_range(const TargetCurves& curves, std::span<const PreviewOverlay> overlays, app::TargetRole role);

/// The runs of a curve that lie at or above `floor`, each drawn down to where it crosses it.
std::vector<PlotPoints> split_curve_above_floor(std::span<const gui::PlotPoint> points, double floor);

/// The read-out at a position, which also tells where a correction cannot follow the target there.
std::string preview_hover_label(gui::PlotPoint position, app::TargetRole role,
                                std::span<const PreviewOverlay> overlays);

} // namespace korvel::ui
