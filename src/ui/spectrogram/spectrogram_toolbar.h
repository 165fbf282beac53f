#pragma once

#include "engine/analysis/spectrogram_jobs.h"
#include "gui/ui.h"
#include "project/view_settings.h"

namespace korvel::ui {

/// What the spectrogram's toolbar edits and reads.
struct SpectrogramToolbarContext {
    project::SpectrogramSettings& live;
    const engine::SpectrogramJobs& jobs;
    engine::SpectrogramAsk& asked; ///< What the edits ask of the jobs, for the window to hand them.
    double default_min_db;         ///< Of the colour range's Reset.
    double freq_axis_min_hz;       ///< Of the frequency Reset: the graphs' frequency axis.
    double freq_axis_max_hz;
};

/// The three sections of controls over the picture: what is computed, over which range, and how it is shown. A
/// control only changes the live settings and notes in `asked` whether they call for a computation or a rendering.
void spectrogram_toolbar(gui::Ui& ui, const SpectrogramToolbarContext& context);

} // namespace korvel::ui
