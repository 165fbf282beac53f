#pragma once

#include "base/result.h"

#include <filesystem>

namespace korvel::platform {

/// Has `run_pending_relaunch` start this program once the window has closed and let go of its single instance,
/// so that the new program does not hand itself over to the old one.
void relaunch_after_exit(const std::filesystem::path& program);

/// Starts the program that `relaunch_after_exit` named, if any, with KORVEL_RESTARTED set.
Status run_pending_relaunch();

} // namespace korvel::platform
