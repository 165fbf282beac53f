#include "agent/mcp/relay.h"

#include "base/process.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvel::agent {
namespace {

constexpr double window_start_limit_s = 40.0;
constexpr Duration probe_interval = std::chrono::milliseconds(250);

Status open_window(const std::filesystem::path& socket) {
    const Result<std::filesystem::path> program = own_executable_path();
    if (!program)
        return fail("Korvel cannot be found: {}.", program.error());
    std::fputs("korvel --mcp: opening Korvel\n", stderr);
    if (const Status started = start_detached({{*program}}); !started)
        return fail("Korvel could not be opened: {}.", started.error());

    for (const Stopwatch waited; !window_listens(socket); std::this_thread::sleep_for(probe_interval)) {
        if (waited.seconds() > window_start_limit_s)
            return fail("Korvel did not open in time. Open it, then try again.");
    }
    return {};
}

} // namespace

Result<std::filesystem::path> own_executable_path() {
    if (const char* image = std::getenv("APPIMAGE"))
        return std::filesystem::path(image);
    return current_executable();
}

Reply relay_to_window(const Request& request) {
    const std::optional<std::filesystem::path> socket = client_socket_path();
    if (!socket)
        return fail("Korvel's window cannot be reached from here (a test run).");
    if (const Status open = window_listens(*socket) ? Status() : open_window(*socket); !open)
        return fail(open.error());
    Result<Reply> reply = exchange_request(*socket, request, client_reply_timeout);
    if (!reply)
        return fail("Korvel did not answer: {}.", reply.error());
    return std::move(*reply);
}

} // namespace korvel::agent
