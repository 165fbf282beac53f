#pragma once

#include "agent/link/listener.h"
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

/// The window's end of the assistant's link. Its requests wait in the inbox until the window takes them.
struct AssistantLink {
    std::shared_ptr<Channel<agent::LinkRequest>> inbox = std::make_shared<Channel<agent::LinkRequest>>();
    std::unique_ptr<agent::Listener> listener; ///< Null when the window has no link.
};

/// Listens for the assistant. A window opens it as soon as it is the one of its display, before anything slower, so
/// that an assistant that calls while it starts waits for it rather than opening another window, which would only
/// hand its start over to this one.
AssistantLink open_assistant_link();

/// Runs the application in its windows on the desktop, with `file` open if one is given, until the user quits.
/// Returns the exit status of the process.
int run_on_desktop(platform::StartupGuard& guard, platform::SingleInstance& instance, const AssistantLink& link,
                   const std::optional<std::filesystem::path>& file, const PrepareApp& prepare = {},
                   const EachFrame& each_frame = {});

} // namespace korvel::ui
