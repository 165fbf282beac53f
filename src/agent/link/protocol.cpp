#include "agent/link/protocol.h"

#include "agent/tools/arguments.h"
#include "platform/session_sockets.h"
#include "platform/unix_socket.h"

#include <cstdlib>

namespace korvel::agent {
namespace {

constexpr const char* socket_variable = "KORVEL_LIVE";
constexpr const char* test_run_variable = "KORVEL_TEST_RUN";

constexpr Field request_fields[] = {
    {.key = "protocol", .kind = kind::u32, .presence = Presence::Required},
    {.key = "client", .kind = kind::string, .presence = Presence::Required},
    {.key = "tool", .kind = kind::string, .presence = Presence::Required},
    {"params", kind::any},
    {"token", kind::string},
    {"folder", kind::string},
};
constexpr Record request_record{"Request", request_fields, OtherKeys::Skipped};
constexpr std::size_t required_request_fields = 3;

/// The keys of a line in the order of its record, which the window's peers have always been sent.
constexpr std::string_view line_keys[] = {"protocol", "client", "tool", "params", "token", "folder", "reply"};
constexpr JsonLayout line_layout{.first_keys = line_keys};

/// A request in the form of an array may leave out its optional values.
Json completed(const Json& request) {
    if (request.items().size() < required_request_fields)
        return request;
    Json::Array values = *request.array();
    values.resize(std::max(values.size(), std::size(request_fields)));
    return values;
}

} // namespace

std::optional<std::filesystem::path> assistant_socket_path() {
    if (const char* named = std::getenv(socket_variable))
        return named;
    Result<std::filesystem::path> socket = platform::display_socket("assistant");
    return socket ? std::optional(std::move(*socket)) : std::nullopt;
}

std::optional<std::filesystem::path> client_socket_path() {
    if (std::getenv(test_run_variable) && !std::getenv(socket_variable))
        return std::nullopt;
    return assistant_socket_path();
}

std::string request_line(const Request& request) {
    Json::Object line{
        {"protocol", request.protocol}, {"client", request.client}, {"tool", request.tool}, {"params", request.params}};
    if (!request.token.empty())
        line.emplace("token", request.token);
    if (!request.folder.empty())
        line.emplace("folder", request.folder);
    return Json(std::move(line)).text(line_layout) + '\n';
}

std::string reply_line(const Reply& reply) {
    const Json::Object line = reply ? Json::Object{{"reply", "ok"}, {"text", *reply}}
                                    : Json::Object{{"reply", "refused"}, {"reason", reply.error()}};
    return Json(line).text(line_layout) + '\n';
}

Result<Request> read_request(std::string_view line) {
    Result<Json> read = Json::parse(line);
    if (read)
        read = read_value(kind::record(request_record), completed(*read));
    if (!read)
        return fail(read.error());
    const Json& record = *read;
    return Request{static_cast<std::uint32_t>(*record["protocol"].natural()),
                   *record["client"].string(),
                   *record["tool"].string(),
                   record["params"],
                   std::string(record["token"].string_or("")),
                   std::string(record["folder"].string_or(""))};
}

Result<Reply> read_reply(std::string_view line) {
    const Result<Json> read = Json::parse(line);
    if (!read)
        return fail(read.error());
    const std::string_view tag = (*read)["reply"].string_or("");
    if (tag != "ok" && tag != "refused")
        return fail("unknown variant {}, expected `ok` or `refused`", (*read)["reply"].text());
    const std::string_view key = tag == "ok" ? "text" : "reason";
    const std::string* text = (*read)[key].string();
    if (!text)
        return fail("missing field `{}`", key);
    return Result<Reply>(std::in_place, tag == "ok" ? Reply(*text) : Reply(fail(*text)));
}

Result<Reply> exchange_request(const std::filesystem::path& socket, const Request& request, Duration timeout,
                               const GivenUp& given_up) {
    constexpr Duration given_up_check_interval = std::chrono::milliseconds(200);
    const Result<Descriptor> connection = platform::connect_socket(socket.native());
    if (!connection)
        return fail(connection.error());
    if (const Status sent = connection->write_all(request_line(request)); !sent)
        return fail(sent.error());
    const Instant deadline = std::chrono::steady_clock::now() + timeout;
    while (given_up && !platform::wait_until_readable(*connection, given_up_check_interval)) {
        if (given_up())
            return fail("the request was cancelled");
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    const Result<platform::ReadLine> line =
        platform::read_line(*connection, '\n', std::max(Duration::zero(), deadline - std::chrono::steady_clock::now()));
    if (!line)
        return fail(line.error());
    if (line->ended)
        return read_reply(line->text);
    // A whole reply may end with the stream rather than a line feed. Else the window may have run the call before the
    // connection went: a change may have been made.
    if (line->text.empty())
        return fail("the connection closed before the window replied to {}; the call may have run, so look at the "
                    "project before asking again",
                    request.tool);
    if (Result<Reply> whole = read_reply(line->text))
        return whole;
    return fail("the connection closed in the middle of the window's reply to {}; the call may have run, so look at "
                "the project before asking again",
                request.tool);
}

bool window_listens(const std::filesystem::path& socket) {
    return platform::connect_socket(socket.native()).has_value();
}

} // namespace korvel::agent
