#pragma once

#include "agent/pump.h"
#include "base/function_ref.h"
#include "base/job.h"
#include "platform/unix_socket.h"

namespace korvel::agent {

/// The window's end of the link. Its threads read, check and answer the requests, and never touch the application.
class Listener {
public:
    /// Listens at the path and sends each request to the inbox; null, with the reason in the log, when it cannot or
    /// another window already does.
    static std::unique_ptr<Listener> start(const std::filesystem::path& socket,
                                           std::shared_ptr<Channel<LinkRequest>> inbox, WakeUp wake_up);

    /// No new connection is served, and `wake_up` is not called again.
    ~Listener();

private:
    struct HandOver;

    Listener(std::shared_ptr<HandOver> hand_over, platform::Acceptor acceptor);

    std::shared_ptr<HandOver> hand_over_;
    platform::Acceptor acceptor_;
};

/// Waits at most `limit` for the interface thread's reply, and looks every `check_interval` whether the client has
/// left; when it has, nothing, and the request is withdrawn. A reply that has come is read, even one that comes as the
/// wait ends or together with the interface thread's letting go: "Korvel did not answer in time." means that none came.
std::optional<Reply> await_reply(Channel<Reply>& replies, Duration limit, Duration check_interval,
                                 FunctionRef<bool()> client_left);

/// Listens at the assistant's socket for as long as the result lives, and sends its requests to `inbox`; null when
/// the window has no link. It may start before the window and its application exist: the requests wait in the inbox.
std::unique_ptr<Listener> start_assistant_link(std::shared_ptr<Channel<LinkRequest>> inbox, WakeUp wake_up);

} // namespace korvel::agent
