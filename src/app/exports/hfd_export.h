#pragma once

#include "app/parts.h"
#include "base/result.h"

#include <functional>

/// What the HFD export window does to the application's `exports.hfd`.
namespace korvel::app {

struct HfdExport;

/// What the window reads and changes to export the project.
struct HfdExportContext {
    HfdExport& hfd;
    project::Settings& settings;
    const project::Project& project;
    const engine::Engine& engine;
    platform::FileDialogs& file_dialogs;
    /// Runs `work` once every edit made so far is computed and committed, now or in a later frame.
    std::function<void(std::function<void()> work)> when_computed;
};

/// Opens the window, on the project's amplifier if it has one.
void open_hfd_export(HfdExport& hfd, const project::Project& project);

/// Loads the document if need be, gives each output a driver and tells whether the project can be exported.
/// The version follows the user's setting, which a newly loaded file changes.
Status prepare_hfd_export(HfdExport& hfd, project::Settings& settings, const project::Project& project,
                          const engine::Engine& engine);

/// Asks for the "Config.xml" to patch.
void choose_hfd_patch_file(HfdExport& hfd, platform::FileDialogs& dialogs);

/// Patches that file, or asks where to save a new one; the outcome is kept for the window.
void run_hfd_export(const HfdExportContext& context);

} // namespace korvel::app
