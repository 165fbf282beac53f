#pragma once

#include "platform/file_dialogs.h"

#include <filesystem>
#include <functional>

namespace korvel::app {

using ChosenPath = std::function<void(std::filesystem::path)>;

/// Asks for a project file to open; `chosen` is not called when the dialog is cancelled.
void pick_project_to_open(platform::FileDialogs& dialogs, ChosenPath chosen);

/// Asks where to save a project, and asks again when adding ".kvl" to the answer names a file that exists.
void pick_project_save_path(platform::FileDialogs& dialogs, ChosenPath chosen);

} // namespace korvel::app
