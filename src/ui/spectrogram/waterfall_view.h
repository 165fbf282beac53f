#pragma once

#include "engine/analysis/spectrogram_jobs.h"
#include "gui/ui.h"
#include "project/view_settings.h"

namespace korvel::ui {

/// The map as a surface that the user turns (primary drag), moves (secondary drag) and zooms (wheel): frequency
/// across, time in depth, level as height and colour, with slices of constant time and a read-out under the pointer.
/// A double click returns to the first view.
void waterfall_view(gui::Ui& ui, const engine::SpectrogramResult& result, const project::SpectrogramSettings& live,
                    float width, float height);

} // namespace korvel::ui
