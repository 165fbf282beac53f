#pragma once

#include "platform/single_instance.h"
#include "platform/startup_guard.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// Runs on the application once it is made, before its first frame: a test build puts simulated hardware there.
using PrepareApp = std::function<void(app::KorvelApp&)>;
/// Runs on the application at the start of every frame, on the interface's thread: a test build acts there on what
/// its driver asks.
using EachFrame = std::function<void(app::KorvelApp&)>;

/// Runs the application in its windows on the desktop, with `file` open if one is given, until the user quits.
/// Returns the exit status of the process.
int run_on_desktop(platform::StartupGuard& guard, platform::SingleInstance& instance,
                   const std::optional<std::filesystem::path>& file, const PrepareApp& prepare = {},
                   const EachFrame& each_frame = {});

} // namespace korvel::ui
