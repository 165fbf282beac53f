#include "agent/mcp/server.h"
#include "base/allocator.h"
#include "base/folders.h"
#include "base/job.h"
#include "base/language.h"
#include "base/log_setup.h"
#include "base/parallel.h"
#include "platform/command_line.h"
#include "platform/single_instance.h"
#include "platform/startup_guard.h"
#include "platform/updates/relaunch.h"
#include "project/version.h"
#include "ui/frame/desktop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace korvel {
namespace {

constexpr int exit_grace_s = 5;
constexpr Duration exit_grace = std::chrono::seconds(exit_grace_s);

int run_window(const std::optional<std::filesystem::path>& file) {
    const std::vector<std::string> unmoved = move_earlier_state();
    init_logging(log_dir());
    for (const std::string& problem : unmoved)
        log::warn("[startup] {}", problem);
    // A start that only hands its file over must not count as one that failed.
    std::unique_ptr<platform::SingleInstance> instance = platform::SingleInstance::claim(file);
    if (!instance)
        return 0;
    ui::AssistantLink link = ui::open_assistant_link();

    log::info("[startup] Korvel {}", project::app_version);
    platform::StartupGuard guard = platform::StartupGuard::begin();
    guard.start_watcher();
    build_global_thread_pool();
    const int status = ui::run_on_desktop(guard, *instance, link, file);
    // An updated program that is to take this one's place may claim the window and the link only once this has let
    // them go.
    link.listener.reset();
    instance.reset();
    if (const Status relaunched = platform::run_pending_relaunch(); !relaunched)
        log::error("[KorvelApp] Failed to relaunch after update: {}", relaunched.error());
    // A device or a server that never answers must not hold the exit: what has not ended by then is left behind.
    if (!join_abandoned_jobs_for(exit_grace)) {
        log::warn("[exit] work in the background has not ended after {} s: leaving it", exit_grace_s);
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace
} // namespace korvel

int main(int argc, char** argv) {
    using korvel::platform::Start;
    korvel::keep_freed_memory();
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    // What the command line itself says is in the system's language; the window then takes the one of its settings,
    // and the assistant's server speaks English.
    korvel::set_language(korvel::system_language_is_french() ? korvel::Language::French : korvel::Language::English);
    const auto command_line = korvel::platform::read_command_line(arguments);
    if (!command_line) {
        std::fputs(command_line.error().c_str(), stderr);
        return korvel::platform::usage_status;
    }
    switch (command_line->start) {
    case Start::McpServer: korvel::set_language(korvel::Language::English); return korvel::agent::run_mcp_server();
    case Start::StartWatcher: return korvel::platform::run_start_watcher();
    case Start::Help: return korvel::platform::write_command_output(korvel::platform::help_text());
    case Start::Version:
        return korvel::platform::write_command_output(korvel::platform::version_text(korvel::project::app_version));
    case Start::Window: break;
    }
    return korvel::run_window(command_line->project);
}
