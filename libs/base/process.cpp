#include "base/process.h"

#include "base/contract.h"
#include "base/descriptor.h"
#include "base/stop_token.h"
#include "base/thread.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>

namespace korvel::inline base {
namespace {

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    return pointers;
}

std::vector<char*> environment_with(const std::vector<std::string>& overrides) {
    std::vector<char*> entries = pointers_to(overrides);
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('=') + 1);
        if (std::ranges::none_of(overrides, [&](const std::string& other) { return other.starts_with(name); }))
            entries.push_back(*entry);
    }
    entries.push_back(nullptr);
    return entries;
}

/// The exit status as `ProcessOutput` gives it, from what waitpid reported.
int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

Result<pid_t> spawn(const Command& command, const ChildStreams& streams, bool own_session) {
    require(!command.arguments.empty(), "a command needs a program");
    std::vector<char*> arguments = pointers_to(command.arguments);
    arguments.push_back(nullptr);
    const std::vector<char*> environment = environment_with(command.environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int number = 0; const int stream : streams) {
        if (stream < 0)
            posix_spawn_file_actions_addopen(&actions, number++, "/dev/null", O_RDWR, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, stream, number++);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // This process ignores SIGPIPE; its children should not inherit that.
    sigset_t restored;
    sigemptyset(&restored);
    sigaddset(&restored, SIGPIPE);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &restored);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | (own_session ? POSIX_SPAWN_SETSID : 0));

    pid_t child = 0;
    const int error = posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return fail(os_error_text(error));
    return child;
}

} // namespace

Result<pid_t> start_process(const Command& command, const ChildStreams& streams) {
    return spawn(command, streams, false);
}

namespace {

Result<int> wait_for_exit(pid_t child, std::optional<std::chrono::milliseconds> timeout) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    for (auto pause = 1ms;; pause = std::min(2 * pause, 20ms)) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended < 0)
            return fail(os_error_text(errno));
        if (ended == child)
            return exit_status(status);
        const bool late = timeout && std::chrono::steady_clock::now() - start > *timeout;
        if (late || stop_requested()) {
            kill(child, SIGKILL);
            TEMP_FAILURE_RETRY(waitpid(child, nullptr, 0));
            return fail(late ? "timed out" : cancelled_text);
        }
        std::this_thread::sleep_for(pause);
    }
}

std::string contents_of(const Descriptor& file) {
    std::string bytes;
    lseek(file.get(), 0, SEEK_SET);
    while (file.read_some(bytes).value_or(0) > 0) {
    }
    return bytes;
}

} // namespace

Result<ProcessOutput> run_process(const Command& command, std::optional<std::chrono::milliseconds> timeout,
                                  std::string_view input) {
    // Files in memory in place of pipes: they never fill up, and a grandchild that keeps them open holds nobody up.
    std::array<Descriptor, 3> files;
    for (Descriptor& file : files)
        if (!(file = Descriptor(memfd_create("child", MFD_CLOEXEC))))
            return fail(os_error_text(errno));
    if (const Status written = files[0].write_all(input); !written)
        return fail(written.error());
    lseek(files[0].get(), 0, SEEK_SET);

    const Result<pid_t> child = spawn(command, {files[0].get(), files[1].get(), files[2].get()}, false);
    if (!child)
        return fail(child.error());
    const Result<int> status = wait_for_exit(*child, timeout);
    if (!status)
        return fail(status.error());
    return ProcessOutput{*status, contents_of(files[1]), contents_of(files[2])};
}

Status start_detached(const Command& command, int input_descriptor, ExitWatch ended) {
    const Result<pid_t> child = spawn(command, {input_descriptor, -1, -1}, true);
    if (!child)
        return fail(child.error());
    // Collects the exit status, so that a child that ends first leaves no zombie.
    auto reaper = start_thread("child-reaper", [pid = *child, ended = std::move(ended)] {
        int status = 0;
        if (TEMP_FAILURE_RETRY(waitpid(pid, &status, 0)) == pid && ended)
            ended(exit_status(status));
    });
    if (reaper)
        reaper->detach();
    return {};
}

Result<std::filesystem::path> program_behind(const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink(link, error);
    if (error)
        return fail(os_error_text(error.value()));
    // A program whose file was replaced while it ran, as an upgrade does, reads as "<path> (deleted)". The path then
    // names its successor, which is what a caller starts again or hands to a client.
    constexpr std::string_view replaced = " (deleted)";
    if (const std::string& text = path.native(); text.ends_with(replaced)) {
        std::filesystem::path successor = text.substr(0, text.size() - replaced.size());
        if (std::filesystem::is_regular_file(successor, error))
            return successor;
    }
    return path;
}

Result<std::filesystem::path> current_executable() {
    return program_behind("/proc/self/exe");
}

} // namespace korvel::inline base
