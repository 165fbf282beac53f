#pragma once

#include "engine/analysis/spectrogram_jobs.h"
#include "gui/ui.h"
#include "project/view_settings.h"

#include <optional>
#include <string>

namespace korvel::ui {

/// The read-out beside the pointer at a frequency and a time of the picture.
/// The group delay is read only where its line is drawn: within `group_delay_floor_db` of the map's peak, when given.
std::string spectrogram_hover_text(const engine::SpectrogramResult& result, const project::SpectrogramSettings& live,
                                   double freq_hz, double time, double shown_time_span,
                                   std::optional<double> group_delay_floor_db = std::nullopt);

/// The picture of the spectrogram with its axes, group-delay line and read-out, or its waterfall, and the level
/// colour bar beside it, over the rest of the window. The view follows the picture until the user moves it, and
/// again after a double click or with `refit`. The group-delay line stops where the map falls `group_delay_floor_db`
/// below its peak, when given. Gives the scale of the picture's view, for the next rendering of the picture; nothing
/// for the waterfall, which does not show the picture.
std::optional<engine::MapPoints> spectrogram_image_card(gui::Ui& ui, const engine::SpectrogramResult& result,
                                                        const project::SpectrogramSettings& live, bool refit,
                                                        std::optional<double> group_delay_floor_db);

} // namespace korvel::ui
