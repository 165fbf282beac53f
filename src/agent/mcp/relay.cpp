#include "agent/mcp/relay.h"

#include "base/process.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvel::agent {
namespace {

constexpr double window_start_limit_s = 40.0;
constexpr Duration probe_interval = std::chrono::milliseconds(250);

bool has_display() {
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* value = std::getenv(variable); value && *value)
            return true;
    return false;
}

/// Waited for, after a window that this call started gave no answer, for that window's end.
constexpr Duration started_window_end_wait = std::chrono::seconds(5);

Status ended_at_once(int status) {
    return fail(
        "Korvel could not be opened: {}.",
        sformat("its window ended at once, with status {}. Start korvel in a terminal to see why, then try again",
                status));
}

/// Starts a window and waits until it listens; its exit status comes on the channel returned.
Result<std::shared_ptr<Channel<int>>> open_window(const std::filesystem::path& socket) {
    // Without a display the window could only fail, and the call would wait for it in vain.
    if (!has_display())
        return fail("Korvel could not be opened: {}.",
                    "there is no display here to show its window on (neither WAYLAND_DISPLAY nor DISPLAY is set). "
                    "Open Korvel on the desktop, or give the assistant's client the desktop's environment, then try "
                    "again");
    const Result<std::filesystem::path> program = own_executable_path();
    if (!program)
        return fail("Korvel cannot be found: {}. Open Korvel on the desktop, or install it again, then try again.",
                    program.error());
    std::fputs("korvel --mcp: opening Korvel\n", stderr);
    const auto ended = std::make_shared<Channel<int>>();
    if (const Status started = start_detached({{*program}}, -1, [ended](int status) { ended->send(status); }); !started)
        return fail("Korvel could not be opened: {}: {}. If it was moved, removed or updated since the assistant's "
                    "client started, open Korvel on the desktop or install it again, then try again.",
                    program->string(), started.error());

    if (const Status listening = wait_for_started_window([&socket] { return window_listens(socket); }, *ended);
        !listening)
        return fail(listening.error());
    return ended;
}

} // namespace

Status wait_for_started_window(const std::function<bool()>& listens, Channel<int>& ended) {
    for (const Stopwatch waited; !listens();) {
        // A window that fails before it listens will not listen: say so at once rather than after the whole wait. One
        // that ends with 0 handed its start over to a window that is still starting, which is waited for instead.
        if (const std::optional<int> status = ended.receive_for(probe_interval); status && *status != 0 && !listens())
            return ended_at_once(*status);
        if (waited.seconds() > window_start_limit_s)
            return fail("Korvel did not open in time. Open it, then try again.");
    }
    return {};
}

Status no_answer_from_started_window(const std::string& error, Channel<int>& ended, Duration wait) {
    if (const std::optional<int> status = ended.receive_for(wait); status && *status != 0)
        return ended_at_once(*status);
    return fail("Korvel did not answer: {}.", error);
}

Result<std::filesystem::path> own_executable_path() {
    if (const char* image = std::getenv("APPIMAGE"))
        return std::filesystem::path(image);
    return current_executable();
}

Reply relay_to_window(const Request& request, const GivenUp& given_up) {
    const std::optional<std::filesystem::path> socket = client_socket_path();
    if (!socket)
        return fail("Korvel's window cannot be reached from here (a test run).");
    std::shared_ptr<Channel<int>> started; // The window that this call opened, if it did.
    if (!window_listens(*socket)) {
        Result<std::shared_ptr<Channel<int>>> opened = open_window(*socket);
        if (!opened)
            return fail(opened.error());
        started = std::move(*opened);
    }
    Result<Reply> reply = exchange_request(*socket, request, client_reply_timeout, given_up);
    if (!reply && started)
        return fail(no_answer_from_started_window(reply.error(), *started, started_window_end_wait).error());
    if (!reply)
        return fail("Korvel did not answer: {}.", reply.error());
    return std::move(*reply);
}

} // namespace korvel::agent
