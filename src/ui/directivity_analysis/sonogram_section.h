#pragma once

#include "app/analysis_windows.h"
#include "engine/analysis/sonogram.h"
#include "gui/ui.h"
#include "project/view_settings.h"

#include <memory>
#include <span>

namespace korvel::ui {

/// The read-out of a sonogram at a point (log10 of Hz, degrees): its angle, frequency and level from the measured
/// curves.
std::string sonogram_hover_text(const engine::SonogramImage& image, std::span<const engine::SonogramCurve> curves,
                                double floor_db, double log_freq, double angle_deg);

/// Where a sonogram plot shows: its own remembered ranges, and the frequency range that the synchronised graphs
/// share while the x axes are synchronised (else null).
struct SonogramPlace {
    app::SonogramView& view;
    std::optional<app::AxisRange>* shared_x = nullptr;
};

/// One orbit's sonogram with its -6 dB contours and colour bar, or the notice that it has none.
/// `owner` holds the image.
void sonogram_section(gui::Ui& ui, bool horizontal, const engine::SonogramImage* image,
                      const std::shared_ptr<const void>& owner, std::span<const engine::SonogramCurve> curves,
                      const project::DirectivitySonogramSettings& settings, double floor_db, SonogramPlace place);

} // namespace korvel::ui
