#include "agent/clients/registration.h"
#include "agent/mcp/catalogue.h"
#include "agent/mcp/server.h"
#include "base/descriptor.h"
#include "base/json.h"
#include "base/process.h"
#include "base/unicode.h"
#include "project/version.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace korvel::agent {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds answer_time_limit{10};
constexpr std::size_t read_size = 8192;

/// The opening of a session, and the request for the list of tools: one message a line.
std::string test_requests() {
    const Json client_info{Json::Object{{"name", "Korvel test"}, {"version", std::string(project::app_version)}}};
    const Json requests[] = {
        Json::Object{{"id", 1},
                     {"jsonrpc", "2.0"},
                     {"method", "initialize"},
                     {"params", Json::Object{{"capabilities", Json::Object{}},
                                             {"clientInfo", client_info},
                                             {"protocolVersion", "2025-06-18"}}}},
        Json::Object{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
        Json::Object{{"id", 2}, {"jsonrpc", "2.0"}, {"method", "tools/list"}},
    };
    std::string text;
    for (const Json& request : requests)
        text += request.text() + '\n';
    return text;
}

/// The program under test, talking through one end of a socket pair as its standard input and output. A socket, not
/// a pipe, so that writing to a program that has ended fails instead of raising a signal.
class ServerUnderTest {
public:
    static Result<ServerUnderTest> start(const std::filesystem::path& program) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return fail(os_error_text(errno));
        ServerUnderTest server{Descriptor(ends[0])};
        const Descriptor child_end{ends[1]};

        Result<pid_t> child =
            start_process({{program.native(), std::string(mcp_argument)}}, {child_end.get(), child_end.get(), -1});
        if (!child)
            return fail(child.error());
        server.pid_ = *child;
        return server;
    }

    ServerUnderTest(ServerUnderTest&& other) noexcept
        : link_(std::move(other.link_)), pid_(std::exchange(other.pid_, -1)) {}
    ServerUnderTest& operator=(ServerUnderTest&&) = delete;

    /// Closes its input, and ends it.
    ~ServerUnderTest() {
        if (pid_ <= 0)
            return;
        shutdown(link_.get(), SHUT_WR);
        kill(pid_, SIGKILL);
        TEMP_FAILURE_RETRY(waitpid(pid_, nullptr, 0));
    }

    Status send(std::string_view messages) const { return link_.write_all(messages); }

    /// The next line of its output, without its line end; none at the end of the output or after the deadline.
    std::optional<std::string> read_line(Clock::time_point deadline) {
        for (;;) {
            if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                timed_out_ = true;
                return std::nullopt;
            }
            pollfd ready{.fd = link_.get(), .events = POLLIN, .revents = 0};
            const int polled = poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno != EINTR)
                return std::nullopt;
            if (polled > 0 && link_.read_some(buffered_, read_size).value_or(0) == 0)
                return std::nullopt;
        }
    }

    bool timed_out() const { return timed_out_; }

private:
    explicit ServerUnderTest(Descriptor link) : link_(std::move(link)) {}

    Descriptor link_;
    pid_t pid_ = -1;
    std::string buffered_;
    bool timed_out_ = false;
};

/// The next reply, a message with an id; notifications are passed over. None at a line that is not JSON.
std::optional<Json> read_jsonrpc_reply(ServerUnderTest& server, Clock::time_point deadline) {
    while (const std::optional<std::string> line = server.read_line(deadline)) {
        if (!is_valid_utf8(*line))
            return std::nullopt;
        Result<Json> message = Json::parse(*line);
        if (!message)
            return std::nullopt;
        if (message->object() && message->contains("id"))
            return std::move(*message);
    }
    return std::nullopt;
}

} // namespace

Result<std::size_t> test_mcp_server(const std::filesystem::path& program) {
    Result<ServerUnderTest> server = ServerUnderTest::start(program);
    if (!server)
        return fail(server.error());
    if (const Status sent = server->send(test_requests()); !sent)
        return fail(sent.error());
    const Clock::time_point deadline = Clock::now() + answer_time_limit;
    const std::optional<Json> initialized = read_jsonrpc_reply(*server, deadline);
    const std::optional<Json> listed = read_jsonrpc_reply(*server, deadline);
    if (server->timed_out())
        return fail("Korvel did not answer in time.");
    if (!initialized || !listed || (*initialized)["result"]["serverInfo"]["name"].string_or("") != mcp_server_name)
        return fail("Korvel did not answer as an MCP server.");
    return (*listed)["result"]["tools"].items().size();
}

} // namespace korvel::agent
