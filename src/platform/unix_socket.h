#pragma once

#include "base/clock.h"
#include "base/descriptor.h"

#include <cstdint>
#include <functional>
#include <thread>

// Local stream sockets. An address is a path, or a NUL and then a name in the abstract namespace.

namespace korvel::platform {

/// A connection to whoever listens at the address.
Result<Descriptor> connect_socket(std::string_view address);

/// A socket that listens at the address. A socket file gets mode 0600 before anyone can connect to it; one that a
/// program which ended left there, on which nobody listens, is replaced. Claims of one path, by threads or processes
/// alike, take turns on a lock file beside it (".lock" in place of ".sock", or after the name), so that only one of
/// them listens there.
Result<Descriptor> listen_on_socket(std::string_view address);

/// Whether the process at the other end belongs to this user.
bool peer_is_this_user(const Descriptor& socket);

/// The process at the other end, as a process descriptor that becomes readable once it has ended, and its id; none
/// when the system tells neither (a peer in another process namespace).
struct PeerProcess {
    int id = 0;
    Descriptor handle;
};
Result<PeerProcess> peer_process(const Descriptor& socket);

/// Waits at most `timeout` for the process to end: whether it has, killed or not.
bool process_has_ended(const Descriptor& process, Duration timeout);

/// What arrived on a socket up to its terminator, or up to the end of the stream when `ended` is false.
struct ReadLine {
    std::string text;
    bool ended = false; ///< The terminator came: the peer did not close the stream before it.
};

/// What arrives before the first `terminator` or the end of the stream, and whether the terminator came; whatever
/// follows it is dropped. Fails as read_until() does.
Result<ReadLine> read_line(const Descriptor& socket, char terminator, Duration timeout,
                           std::size_t max_length = SIZE_MAX);

/// What arrives before the first `terminator` or the end of the stream; whatever follows it is dropped. Fails once
/// more than `max_length` bytes have come without it, or when it has not all come within `timeout`, however it
/// trickles in ("timed out after N s"). What has come by then is read all the same.
Result<std::string> read_until(const Descriptor& socket, char terminator, Duration timeout,
                               std::size_t max_length = SIZE_MAX);

/// Waits until something can be read from the socket (or its peer has closed it); false after the time-out.
bool wait_until_readable(const Descriptor& socket, Duration timeout);

/// Whether the other end has closed the socket, as far as can be told now without reading; one that only shut its
/// sending side has not.
bool peer_has_left(const Descriptor& socket);

/// Hands each connection of a listening socket to a function, on a named thread, for as long as it lives.
class Acceptor {
public:
    static Result<Acceptor> start(std::string_view thread_name, Descriptor listener,
                                  std::move_only_function<void(Descriptor)> serve);

    Acceptor(Acceptor&&) = default;
    ~Acceptor();

private:
    Acceptor(Descriptor listener, std::jthread thread) : listener_(std::move(listener)), thread_(std::move(thread)) {}

    Descriptor listener_;
    std::jthread thread_;
};

} // namespace korvel::platform
