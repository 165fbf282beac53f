#pragma once

#include "app/analysis_windows.h"
#include "app/state/graph_state.h"
#include "engine/analysis/sonogram.h"
#include "gui/plot/plot.h"
#include "gui/ui.h"
#include "project/view_settings.h"

#include <span>

namespace korvel::ui {

/// What an overlay plot needs besides its curves.
struct OverlayContext {
    project::DirectivitySonogramSettings& settings;
    app::OverlayView& horizontal_view;
    app::OverlayView& vertical_view;
    double level_span_db;    ///< Below the peak: the sonogram's lower bound.
    double freq_axis_min_hz; ///< Of the Reset.
    double freq_axis_max_hz;
    /// The frequency range that the synchronised graphs share, while the x axes are synchronised; else null.
    std::optional<app::AxisRange>* shared_x = nullptr;
};

/// The colour of a curve at `angle` among angles from `lowest` to `highest`: red to violet.
gui::Color overlay_curve_colour(std::int32_t angle, std::int32_t lowest, std::int32_t highest);

/// The read-out beside the cross-hair: the angle of the curve under the pointer, when there is one, its frequency and
/// level.
std::string overlay_hover_label(const gui::PlotHover& hover);

/// One orbit's responses at every measured angle, coloured by angle, with the controls of that plot.
void overlay_section(gui::Ui& ui, bool horizontal, std::span<const engine::SonogramCurve> curves,
                     const OverlayContext& context);

} // namespace korvel::ui
