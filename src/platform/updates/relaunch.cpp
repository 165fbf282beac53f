#include "platform/updates/relaunch.h"

#include "base/log.h"
#include "base/process.h"

#include <mutex>
#include <optional>
#include <utility>

namespace korvel::platform {
namespace {

std::mutex mutex;
std::optional<std::filesystem::path> pending;

} // namespace

void relaunch_after_exit(const std::filesystem::path& program) {
    const std::scoped_lock lock(mutex);
    pending = program;
}

Status run_pending_relaunch() {
    std::optional<std::filesystem::path> program;
    {
        const std::scoped_lock lock(mutex);
        program = std::exchange(pending, std::nullopt);
    }
    if (!program)
        return {};
    log::info("[KorvelApp] Restart Now: starting {}", program->string());
    return start_detached({{program->string()}, {"KORVEL_RESTARTED=1"}});
}

} // namespace korvel::platform
