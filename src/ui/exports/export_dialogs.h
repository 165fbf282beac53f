#pragma once

#include "app/parts.h"
#include "gui/ui.h"

#include <cstdint>
#include <functional>

namespace korvel::app {
struct ExportDialogs;
}

namespace korvel::ui {

struct WindowHost;

/// What the export dialogs read and change, and the exports that their buttons start.
struct ExportDialogsContext {
    app::ExportDialogs& exports;
    project::Project& project;   ///< Its FIR format is chosen here.
    project::Settings& settings; ///< Whether the total impulse's WAV is normalised.
    const engine::Engine& engine;
    std::function<void()> export_filters;
    std::function<void()> export_iir_filters;
    std::function<void(bool stereo)> export_convolver_zip;
    std::function<void(std::uint32_t sample_rate)> export_total_impulse_txt;
    std::function<void(std::uint32_t sample_rate, bool normalize)> export_total_impulse_wav;
};

/// Shows those of the FIR, convolver, IIR and total-impulse dialogs that are open.
void show_export_dialogs(gui::Ui& ui, const WindowHost& host, const ExportDialogsContext& context);

} // namespace korvel::ui
