#pragma once

#include "base/result.h"

/// What the HFD export window does to `app.exports.hfd`.
namespace korvel::app {

struct KorvelApp;

/// Opens the window, on the project's amplifier if it has one.
void open_hfd_export(KorvelApp& app);

/// Loads the document if need be, gives each output a driver and tells whether the project can be exported.
/// The version follows the user's setting, which a newly loaded file changes.
Status prepare_hfd_export(KorvelApp& app);

/// Asks for the "Config.xml" to patch.
void choose_hfd_patch_file(KorvelApp& app);

/// Patches that file, or asks where to save a new one; the outcome is kept for the window.
void run_hfd_export(KorvelApp& app);

} // namespace korvel::app
