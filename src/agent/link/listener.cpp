#include "agent/link/listener.h"

#include "app/korvel_app.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/unicode.h"

#include <atomic>

namespace korvel::agent {
namespace {

/// The longest request line: many times the longest list of files that a call can name.
constexpr std::size_t max_request_bytes = 16 << 20;

/// The server mode writes its line as soon as it is connected; a connection whose line has not come by then, however
/// slowly it sends, is let go.
constexpr Duration request_timeout = std::chrono::seconds(30);

/// Each connection holds a thread until its request is answered, which the user may take minutes to do.
constexpr int max_connections = 64;

/// Clears the way for a new socket. Only a socket, left by a window that has ended, is removed.
void prepare_path(const std::filesystem::path& socket) {
    std::error_code ignored;
    create_directories(socket.parent_path(), ignored);
    if (is_socket(symlink_status(socket, ignored)))
        remove(socket, ignored);
}

std::nullptr_t cannot_listen(std::string_view reason) {
    log::warn("[assistant] cannot listen for the assistant: {}", reason);
    return nullptr;
}

} // namespace

/// What the connections share with the listener, which they may outlive.
struct Listener::HandOver {
    std::shared_ptr<Channel<LinkRequest>> inbox;
    WakeUp wake_up;
    std::mutex wake_up_mutex = {};
    std::atomic<int> n_connections = 0;

    /// Serves a connection on a thread of its own, unless too many are waiting already.
    void accept(Descriptor connection, const std::shared_ptr<HandOver>& self) {
        if (n_connections.fetch_add(1) >= max_connections) {
            --n_connections;
            std::ignore = connection.write_all(reply_line(Reply(
                fail("Korvel is already answering {} requests: try again once they are answered.", max_connections))));
            return;
        }
        Result<std::jthread> thread = start_thread("assistant request", [self, connection = std::move(connection)] {
            self->serve_link_connection(connection);
            --self->n_connections;
        });
        if (thread)
            thread->detach();
        else
            --n_connections;
    }

    /// Reads one request and writes its reply.
    void serve_link_connection(const Descriptor& connection) {
        if (const std::optional<Reply> reply =
                answer(platform::read_until(connection, '\n', request_timeout, max_request_bytes)))
            std::ignore = connection.write_all(reply_line(*reply));
    }

    /// Nothing when the window is closing.
    std::optional<Reply> answer(const Result<std::string>& line) {
        if (line && !is_valid_utf8(*line))
            return Reply(fail("The request could not be read: it is not valid UTF-8."));
        Result<Request> request = line ? read_request(*line) : fail(line.error());
        if (!request)
            return Reply(fail("The request could not be read: {}.", request.error()));
        if (request->protocol != link_protocol)
            return Reply(fail("This Korvel window and the assistant's Korvel are not the same version: quit Korvel and "
                              "let the assistant open it again."));

        const auto replies = std::make_shared<Channel<Reply>>();
        if (!inbox->send({std::move(*request), ReplySender(replies)}))
            return std::nullopt;
        if (const std::scoped_lock lock(wake_up_mutex); wake_up)
            wake_up();
        return replies->receive_for(window_reply_timeout).value_or(fail("Korvel did not answer in time."));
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

std::unique_ptr<Listener> start_assistant_link(app::KorvelApp& app, const RequestPump& pump) {
    const std::optional<std::filesystem::path> socket = assistant_socket_path();
    std::unique_ptr<Listener> listener = socket ? Listener::start(*socket, pump.inbox(), app.wake_up) : nullptr;
    app.assistant.listening = listener != nullptr;
    return listener;
}

} // namespace korvel::agent
