#pragma once

#include "app/analysis_windows.h"
#include "app/editing.h"
#include "engine/analysis/spectrogram_jobs.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// What the spectrogram window reads and changes besides the application's windows: its own state and settings, and
/// the sums that it analyses.
struct SpectrogramWindowContext {
    app::SpectrogramWindow& window;
    project::SpectrogramSettings& live; ///< What the toolbar changes.
    app::Editing& editing; ///< Told of an edit of what undo holds of `live`; handed what a computation found for it.
    const project::Project& project;
    const project::Settings& settings;
    const engine::Totals& totals;
    app::FrameRequests& frames;
    const WakeUp& wake_up; ///< Called when a computation or a rendering ends.
};

/// The spectrogram window of the predicted sum, while its flag is set. Its computations and renderings run in the
/// background; the last picture stays on show until the next one is ready.
void show_spectrogram_window(gui::Ui& ui, const WindowHost& host, const SpectrogramWindowContext& context);

/// What the window's title adds to "Spectrogram": the response it analyses, and the angle when it is not the axis.
std::string spectrogram_title_subject(const project::Project& project, const project::Settings& settings,
                                      const engine::Totals& totals);

} // namespace korvel::ui
