#include "platform/startup_guard.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/process.h"
#include "base/unicode.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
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

/// What the record says: the starts in a row that did not reach a running window, the last one included, and the
/// process of that last one. A record written before it named its process holds the count alone.
struct AttemptRecord {
    unsigned attempts = 0;
    std::optional<pid_t> process;
};

AttemptRecord read_record(const std::filesystem::path& path) {
    const std::string text = read_file(path).value_or("");
    const std::vector<std::string_view> words = split(trim(text), ' ');
    AttemptRecord record{.attempts = parse_integer<unsigned>(words.empty() ? "" : words[0]).value_or(0)};
    if (words.size() == 2)
        record.process = parse_integer<pid_t>(words[1]);
    return record;
}

/// The name of a process's program, which any process of the user may read, whatever namespace either runs in.
std::string program_name(std::string_view process) {
    return std::string(trim(read_file(sformat("/proc/{}/comm", process)).value_or("")));
}

/// True when `process` is another copy of this program that still runs: a start that is still going on, in another
/// window of this user, has not failed.
bool is_another_running_copy(pid_t process) {
    if (process <= 0 || process == getpid() || ::kill(process, 0) != 0)
        return false;
    const std::string theirs = program_name(sformat("{}", process));
    return !theirs.empty() && theirs == program_name("self");
}

} // namespace

StartupGuard StartupGuard::begin() {
    StartupGuard guard;
    const std::optional<std::filesystem::path> folder = state_dir();
    if (!folder)
        return guard;
    guard.record_ = *folder / "startup_attempts";
    const AttemptRecord record = read_record(*guard.record_);
    const bool still_starting = record.process && is_another_running_copy(*record.process);
    guard.failed_starts_ = still_starting && record.attempts > 0 ? record.attempts - 1 : record.attempts;
    if (guard.failed_starts_ > 0)
        log::warn("[startup] {} start(s) in a row did not reach a running window", guard.failed_starts_);

    Status recorded = create_folders(*folder);
    if (recorded)
        recorded = write_file_atomically(
            *guard.record_, sformat("{} {}", saturating_add(guard.failed_starts_, 1), getpid()), {.durable = false});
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

std::optional<Instant> StartupGuard::frame_step(Instant now, bool started_work_done) {
    if (!record_)
        return std::nullopt;
    first_frame_ = first_frame_.value_or(now);
    // A frame begins once the one before has been drawn and shown: that one showed the start's work, so that a start
    // that breaks down on drawing the project that it brought back is still a failed one.
    const bool shown = std::exchange(work_done_shown_, started_work_done);
    if (const Instant end = *first_frame_ + probation; now < end && !(shown && started_work_done))
        return started_work_done ? now : end; // The next frame comes once this one is shown.
    stop();
    return std::nullopt;
}

void StartupGuard::stop() {
    std::error_code ignored;
    // A start of another window that began since keeps its record, and clears it once it runs.
    if (const std::optional<std::filesystem::path> record = std::exchange(record_, std::nullopt);
        record && read_record(*record).process.value_or(getpid()) == getpid())
        std::filesystem::remove(*record, ignored);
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
