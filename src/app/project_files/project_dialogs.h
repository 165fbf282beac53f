#pragma once

#include "platform/file_dialogs.h"

#include <filesystem>
#include <optional>

namespace korvel::app {

/// Asks for a project file to open.
std::optional<std::filesystem::path> pick_project_to_open(platform::FileDialogs& dialogs);

/// Asks where to save a project, and asks again when adding ".kvl" to the answer names a file that exists.
std::optional<std::filesystem::path> pick_project_save_path(platform::FileDialogs& dialogs);

} // namespace korvel::app
