#include "platform/startup_guard.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/process.h"
#include "base/unicode.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace korvel::platform {
namespace {

constexpr auto relaunch_delay = std::chrono::milliseconds(500);
constexpr const char* restarted_variable = "KORVEL_RESTARTED";

// What the window tells its watcher. The stream ends with the window's process, however that ends.
constexpr std::string_view starting = "starting\n";
constexpr std::string_view running = "running\n";

Result<Descriptor> spawn_watcher() {
    const Result<std::filesystem::path> program = current_executable();
    if (!program)
        return fail(program.error());
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return fail(os_error_text(errno));
    Descriptor ours(ends[0]);
    const Descriptor theirs(ends[1]);

    Status started = ours.write_all(starting);
    if (started)
        started = start_detached({{*program, std::string(watch_start_argument)}}, theirs.get());
    if (!started)
        return fail(started.error());
    return ours;
}

} // namespace

StartupGuard StartupGuard::begin() {
    StartupGuard guard;
    const std::optional<std::filesystem::path> folder = state_dir();
    if (!folder)
        return guard;
    guard.record_ = *folder / "startup_attempts";
    guard.failed_starts_ = parse_integer<unsigned>(trim(read_file(*guard.record_).value_or(""))).value_or(0);
    if (guard.failed_starts_ > 0)
        log::warn("[startup] {} start(s) in a row did not reach a running window", guard.failed_starts_);

    Status recorded = create_folders(*folder);
    if (recorded)
        recorded = write_file_atomically(*guard.record_, sformat("{}", saturating_add(guard.failed_starts_, 1)),
                                         {.durable = false});
    if (!recorded)
        log::warn("[startup] cannot write {}: {}", *guard.record_, recorded.error());
    return guard;
}

void StartupGuard::start_watcher() {
    if (!record_ || std::getenv(restarted_variable))
        return;
    if (Result<Descriptor> watcher = spawn_watcher())
        watcher_ = std::move(*watcher);
    else
        log::warn("[startup] cannot start the watcher: {}", watcher.error());
}

std::optional<Instant> StartupGuard::frame_step(Instant now) {
    if (!record_)
        return std::nullopt;
    first_frame_ = first_frame_.value_or(now);
    if (const Instant end = *first_frame_ + probation; now < end)
        return end;
    stop();
    return std::nullopt;
}

void StartupGuard::stop() {
    std::error_code ignored;
    if (record_)
        std::filesystem::remove(*std::exchange(record_, std::nullopt), ignored);
    if (const Descriptor watcher = std::move(watcher_))
        std::ignore = watcher.write_all(running);
}

int run_start_watcher() {
    const Descriptor window(STDIN_FILENO);
    std::string heard;
    while (window.read_some(heard).value_or(0) > 0) {
    }
    if (heard != starting)
        return 0;

    std::this_thread::sleep_for(relaunch_delay);
    const Result<std::filesystem::path> program = current_executable();
    return program && start_detached({{*program}, {sformat("{}=1", restarted_variable)}}) ? 0 : 1;
}

} // namespace korvel::platform
