#include "agent/link/listener.h"

#include "agent/tool_table.h"
#include "agent/tools/arguments.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/unicode.h"

#include <atomic>
#include <map>

namespace korvel::agent {
namespace {

/// The server mode writes its line as soon as it is connected, but on a machine whose cores are all busy it may be
/// held seconds between the two: a connection is answered that its line did not come only once this has passed,
/// however slowly it sends. Its probes close at once, and hold nothing.
constexpr Duration request_timeout = std::chrono::seconds(30);

/// Each request holds a thread until it is answered, which the user may take minutes to do.
constexpr int max_connections = 64;

/// Connections that have yet to send their request each hold a thread too, for a few seconds at most.
constexpr int max_reading_connections = 1024;

/// How often a request that waits for its answer looks whether its client is still there.
constexpr Duration departure_check_interval = std::chrono::milliseconds(200);

/// How often a watched client's process is looked at besides, to see whether the window still listens.
constexpr Duration client_watch_interval = std::chrono::seconds(1);

/// Makes the socket's folder; a socket left there by a window that has ended is replaced as it is bound.
void prepare_path(const std::filesystem::path& socket) {
    std::error_code ignored;
    create_directories(socket.parent_path(), ignored);
}

std::nullptr_t cannot_listen(std::string_view reason) {
    log::warn("[assistant] cannot listen for the assistant: {}", reason);
    return nullptr;
}

} // namespace

std::optional<Reply> await_reply(Channel<Reply>& replies, Duration limit, Duration check_interval,
                                 FunctionRef<bool()> client_left) {
    const Instant deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const Duration left = deadline - std::chrono::steady_clock::now();
        if (std::optional<Reply> reply = replies.receive_for(std::clamp(left, Duration::zero(), check_interval)))
            return reply;
        if (client_left()) {
            replies.close();
            return std::nullopt;
        }
        if (replies.exhausted())
            return Reply(fail("Korvel did not answer in time."));
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // Once closed, the channel takes no reply: one that came before is read, one that comes after is never sent.
    replies.close();
    if (std::optional<Reply> reply = replies.try_receive())
        return reply;
    return Reply(fail("Korvel did not answer in time."));
}

/// What the connections share with the listener, which they may outlive.
struct Listener::HandOver {
    std::shared_ptr<Channel<LinkRequest>> inbox;
    WakeUp wake_up;
    std::mutex wake_up_mutex = {};
    std::atomic<int> n_connections = 0; ///< Those that have a thread.
    std::atomic<int> n_answering = 0;   ///< Those whose request is on its way to the interface thread.
    /// The processes that have sent requests and still run, by id, each watched by a thread of its own.
    std::mutex clients_mutex = {};
    std::map<int, std::shared_ptr<app::ClientEnded>> clients = {};

    /// What tells when the connection's process ends: the window shows the client as connected until then. A
    /// process that sends many requests is watched once.
    std::shared_ptr<const app::ClientEnded> client_of(const Descriptor& connection,
                                                      const std::shared_ptr<HandOver>& self) {
        Result<platform::PeerProcess> peer = platform::peer_process(connection);
        if (!peer)
            return nullptr;
        const std::scoped_lock lock(clients_mutex);
        if (const auto known = clients.find(peer->id); known != clients.end())
            return known->second;
        auto ended = std::make_shared<app::ClientEnded>(false);
        const auto handle = std::make_shared<Descriptor>(std::move(peer->handle));
        Result<std::jthread> thread = start_thread(
            "assistant client", [self, ended, handle, id = peer->id] { self->watch_client(*handle, id, *ended); });
        if (!thread)
            return nullptr;
        thread->detach();
        clients.emplace(peer->id, ended);
        return ended;
    }

    /// Until the process ends, or the window no longer listens.
    void watch_client(const Descriptor& process, int id, app::ClientEnded& ended) {
        while (!platform::process_has_ended(process, client_watch_interval))
            if (const std::scoped_lock lock(wake_up_mutex); !wake_up)
                return;
        {
            const std::scoped_lock lock(clients_mutex);
            clients.erase(id);
        }
        ended = true;
        wake();
    }

    /// Serves a connection on a thread of its own, unless too many hold one already: then it is told so rather than
    /// closed, which its client would take for a window that went away.
    void accept(Descriptor connection, const std::shared_ptr<HandOver>& self) {
        if (n_connections.fetch_add(1) >= max_connections + max_reading_connections) {
            --n_connections;
            return turn_away(connection, sformat("Korvel has {} connections open: try again in a moment.",
                                                 max_connections + max_reading_connections));
        }
        const auto shared = std::make_shared<Descriptor>(std::move(connection));
        Result<std::jthread> thread = start_thread("assistant request", [self, shared] {
            self->serve_link_connection(*shared, self);
            --self->n_connections;
        });
        if (thread)
            return thread->detach();
        --n_connections;
        turn_away(*shared, sformat("Korvel could not serve the request ({}): try again in a moment.", thread.error()));
    }

    /// Answers without reading: the request is not read, so it cannot have run.
    static void turn_away(const Descriptor& connection, std::string why) {
        log::warn("[assistant] a request is turned away: {}", why);
        std::ignore = connection.write_all(reply_line(fail(std::move(why))));
    }

    /// Reads one request and writes its reply; a connection that sends nothing is told so.
    void serve_link_connection(const Descriptor& connection, const std::shared_ptr<HandOver>& self) {
        if (const std::optional<Reply> reply =
                answer(connection, platform::read_until(connection, '\n', request_timeout, max_request_bytes), self))
            std::ignore = connection.write_all(reply_line(*reply));
    }

    /// Nothing when the window is closing, or the client has gone.
    std::optional<Reply> answer(const Descriptor& connection, const Result<std::string>& line,
                                const std::shared_ptr<HandOver>& self) {
        if (line && !is_valid_utf8(*line))
            return Reply(fail("The request could not be read: it is not valid UTF-8."));
        Result<Request> request = line ? read_request(*line) : fail(line.error());
        if (!request)
            return Reply(fail("The request could not be read: {}.", request.error()));
        if (request->protocol != link_protocol)
            return Reply(fail("This Korvel window and the assistant's Korvel are not the same version: quit Korvel and "
                              "let the assistant open it again."));

        // The socket is another way to the same tools: what MCP refuses as a call's arguments, it refuses too.
        if (const Tool* tool = find_tool(request->tool)) {
            Result<Json> params = checked_arguments(*tool, request->params);
            if (!params)
                return Reply(fail(params.error()));
            request->params = std::move(*params);
        }
        if (n_answering.fetch_add(1) >= max_connections) {
            --n_answering;
            return Reply(
                fail("Korvel is already answering {} requests: try again once they are answered.", max_connections));
        }
        std::optional<Reply> reply = relay(connection, std::move(*request), client_of(connection, self));
        --n_answering;
        return reply;
    }

    /// Hands the request to the interface thread and waits for its reply. A client that leaves meanwhile withdraws it:
    /// its question, if it asked one, is taken down unanswered.
    std::optional<Reply> relay(const Descriptor& connection, Request request,
                               std::shared_ptr<const app::ClientEnded> client_ended) {
        const auto replies = std::make_shared<Channel<Reply>>();
        if (!inbox->send({std::move(request), ReplySender(replies), std::move(client_ended)}))
            return std::nullopt;
        wake();
        std::optional<Reply> reply = await_reply(*replies, window_reply_timeout, departure_check_interval,
                                                 [&] { return platform::peer_has_left(connection); });
        if (!reply) {
            log::info("[assistant] a client left before its answer: its request is withdrawn");
            wake();
        }
        return reply;
    }

    void wake() {
        if (const std::scoped_lock lock(wake_up_mutex); wake_up)
            wake_up();
    }
};

std::unique_ptr<Listener> Listener::start(const std::filesystem::path& socket,
                                          std::shared_ptr<Channel<LinkRequest>> inbox, WakeUp wake_up) {
    if (window_listens(socket)) {
        log::info("[assistant] another Korvel window answers the assistant");
        return nullptr;
    }
    prepare_path(socket);
    Result<Descriptor> listening = platform::listen_on_socket(socket.native());
    // Another window that started at the same time may have taken the socket since it was first looked at.
    if (!listening && window_listens(socket)) {
        log::info("[assistant] another Korvel window answers the assistant");
        return nullptr;
    }
    if (!listening)
        return cannot_listen(listening.error());

    const auto hand_over = std::make_shared<HandOver>(std::move(inbox), std::move(wake_up));
    Result<platform::Acceptor> acceptor =
        platform::Acceptor::start("assistant link", std::move(*listening), [hand_over](Descriptor accepted) {
            hand_over->accept(std::move(accepted), hand_over);
        });
    if (!acceptor)
        return cannot_listen(acceptor.error());
    return std::unique_ptr<Listener>(new Listener(hand_over, std::move(*acceptor)));
}

Listener::Listener(std::shared_ptr<HandOver> hand_over, platform::Acceptor acceptor)
    : hand_over_(std::move(hand_over)), acceptor_(std::move(acceptor)) {}

Listener::~Listener() {
    const std::scoped_lock lock(hand_over_->wake_up_mutex);
    hand_over_->wake_up = nullptr;
}

std::unique_ptr<Listener> start_assistant_link(std::shared_ptr<Channel<LinkRequest>> inbox, WakeUp wake_up) {
    const std::optional<std::filesystem::path> socket = assistant_socket_path();
    return socket ? Listener::start(*socket, std::move(inbox), std::move(wake_up)) : nullptr;
}

} // namespace korvel::agent
