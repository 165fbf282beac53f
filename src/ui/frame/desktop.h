#pragma once

#include "platform/single_instance.h"
#include "platform/startup_guard.h"

#include <filesystem>
#include <optional>

namespace korvel::ui {

/// Runs the application in its windows on the desktop, with `file` open if one is given, until the user quits.
/// Returns the exit status of the process.
int run_on_desktop(platform::StartupGuard& guard, platform::SingleInstance& instance,
                   const std::optional<std::filesystem::path>& file);

} // namespace korvel::ui
