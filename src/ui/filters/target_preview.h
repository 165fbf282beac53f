#pragma once

#include "gui/ui.h"
#include "ui/filters/target_curves.h"

#include <cstddef>
#include <optional>
#include <span>

namespace korvel::ui {

/// What a target is shown with.
struct TargetView {
    app::TargetRole role = app::TargetRole::FirCorrection;
    double nyquist_hz = 0.0;
    std::span<const PreviewOverlay> overlays;
};

/// What the user did with the preview.
struct PreviewEdit {
    bool changed = false;
    std::optional<std::size_t> hovered_point; ///< Under the pointer, or being dragged.
};

/// The id of the plot within its window.
inline constexpr gui::Id target_plot_id{"target_curve_plot"};

/// The plot of a target, on which its points are dragged, added and removed. It fills the available space.
/// `highlighted` is ringed while the pointer is over no other point.
PreviewEdit target_curve_preview_plot(gui::Ui& ui, dsp::TargetCurveConfig& config, const TargetView& view,
                                      std::optional<std::size_t> highlighted);

} // namespace korvel::ui
