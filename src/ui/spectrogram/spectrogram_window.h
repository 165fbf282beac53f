#pragma once

#include "engine/analysis/spectrogram_jobs.h"
#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

struct WindowHost;

/// The spectrogram window of the predicted sum, while its flag is set. Its computations and renderings run in the
/// background; the last picture stays on show until the next one is ready.
void show_spectrogram_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

/// What the window's title adds to "Spectrogram": the response it analyses, and the angle when it is not the axis.
std::string spectrogram_title_subject(const app::KorvelApp& app);

} // namespace korvel::ui
