#pragma once

#include "agent/tools/outcome.h"
#include "base/json.h"

#include <filesystem>
#include <functional>

/// The link between the MCP server and the window: a local socket, and one line each way on every connection.
namespace korvel::agent {

inline constexpr std::uint32_t link_protocol = 1;

/// How long the window's end waits for the interface thread; the client waits a little longer, to be told so.
inline constexpr Duration window_reply_timeout = std::chrono::seconds(600);
inline constexpr Duration client_reply_timeout = std::chrono::seconds(605);

/// The longest request line, on the window's socket and on the MCP server's input: many times the longest list of
/// files that a call can name.
inline constexpr std::size_t max_request_bytes = 16 << 20;

/// One call of a tool.
struct Request {
    std::uint32_t protocol = link_protocol;
    std::string client; ///< The name under which the user sees who asks.
    std::string tool;
    Json params = {};
    std::string token = {}; ///< Carried, and used by neither end.
    /// The folder that the client works in, against which the paths that it gives resolve; empty when not known.
    std::string folder = {};

    bool operator==(const Request&) const = default;
};

/// Where the window listens: KORVEL_LIVE, or else the socket "assistant" of this display (see `display_socket`).
std::optional<std::filesystem::path> assistant_socket_path();

/// The same, except that a test run (KORVEL_TEST_RUN) reaches no window that KORVEL_LIVE does not name.
std::optional<std::filesystem::path> client_socket_path();

/// The lines, with their line feed.
std::string request_line(const Request& request);
std::string reply_line(const Reply& reply);

Result<Request> read_request(std::string_view line);
Result<Reply> read_reply(std::string_view line);

/// Whether the request has been given up by whoever sent it.
using GivenUp = std::function<bool()>;

/// Sends one request to the window and waits for its reply. Giving it up closes the connection, which withdraws the
/// request.
Result<Reply> exchange_request(const std::filesystem::path& socket, const Request& request, Duration timeout,
                               const GivenUp& given_up = {});

/// Whether anything accepts connections at the path.
bool window_listens(const std::filesystem::path& socket);

} // namespace korvel::agent
