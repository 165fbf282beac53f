#include "agent/mcp/server.h"
#include "base/allocator.h"
#include "base/folders.h"
#include "base/job.h"
#include "base/log_setup.h"
#include "base/parallel.h"
#include "platform/single_instance.h"
#include "platform/startup_guard.h"
#include "project/version.h"
#include "ui/frame/desktop.h"

#include <csignal>

namespace korvel {
namespace {

/// The project file that the command line names, as a path that stays good in another process and at the next start.
std::optional<std::filesystem::path> project_argument(std::string_view argument) {
    std::error_code ignored;
    if (argument.empty() || argument.starts_with("--"))
        return std::nullopt;
    return std::filesystem::absolute(argument, ignored);
}

int run_window(const std::optional<std::filesystem::path>& file) {
    init_logging(log_dir());
    // A start that only hands its file over must not count as one that failed.
    const std::unique_ptr<platform::SingleInstance> instance = platform::SingleInstance::claim(file);
    if (!instance)
        return 0;

    log::info("[startup] Korvel {}", project::app_version);
    platform::StartupGuard guard = platform::StartupGuard::begin();
    guard.start_watcher();
    build_global_thread_pool();
    const int status = ui::run_on_desktop(guard, *instance, file);
    join_abandoned_jobs();
    return status;
}

} // namespace
} // namespace korvel

int main(int argc, char** argv) {
    korvel::keep_freed_memory();
    std::signal(SIGPIPE, SIG_IGN);
    const std::string_view argument = argc > 1 ? argv[1] : "";
    if (argument == korvel::agent::mcp_argument)
        return korvel::agent::run_mcp_server();
    if (argument == korvel::platform::watch_start_argument)
        return korvel::platform::run_start_watcher();
    return korvel::run_window(korvel::project_argument(argument));
}
