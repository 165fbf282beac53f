#include "platform/unix_socket.h"

#include "base/thread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>

// The kernel's option for the peer's process descriptor (Linux 6.5), which older system headers do not name.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace korvel::platform {
namespace {

Failure last_error() {
    return fail(os_error_text(errno));
}

/// A new socket, attached to the address by `connect` or `bind`.
Result<Descriptor> attached_socket(std::string_view address, decltype(connect)* attach) {
    sockaddr_un name{.sun_family = AF_UNIX};
    if (address.empty())
        return fail(os_error_text(ENOENT));
    if (address.size() >= sizeof name.sun_path)
        return fail(os_error_text(ENAMETOOLONG));
    address.copy(name.sun_path, address.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());

    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket || attach(socket.get(), reinterpret_cast<const sockaddr*>(&name), length) != 0)
        return last_error();
    return socket;
}

/// Claims of one socket file take turns, each holding the lock file beside it from its look at the path until it
/// listens: none then takes for one left behind a socket that another has bound but does not listen on yet, nor
/// removes one that another has just made. The turn ends when the result is closed, and a killed claim leaves none.
Result<Descriptor> take_turn_to_claim(std::string_view address) {
    std::filesystem::path lock(address);
    if (lock.extension() == ".sock")
        lock.replace_extension(".lock");
    else // Never the socket's own name.
        lock += ".lock";
    Descriptor file(open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file)
        return fail("{}: {}", lock.native(), os_error_text(errno));
    while (flock(file.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return fail("{}: {}", lock.native(), os_error_text(errno));
    return file;
}

Result<Descriptor> listening(Result<Descriptor> socket) {
    if (socket && listen(socket->get(), SOMAXCONN) != 0)
        return last_error();
    return socket;
}

void accept_connections(int listener, std::move_only_function<void(Descriptor)>& serve) {
    while (true) {
        if (Descriptor connection{accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)})
            serve(std::move(connection));
        else if (errno == EINVAL) // The listener was shut down.
            return;
        else // Most likely out of descriptors, which takes a moment to pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

/// Makes a read fail when nothing has arrived for this long.
Status set_read_timeout(const Descriptor& socket, Duration timeout) {
    // A time-out of zero would mean none.
    const auto microseconds = std::max<std::int64_t>(std::chrono::ceil<std::chrono::microseconds>(timeout).count(), 1);
    const timeval limit{microseconds / 1'000'000, microseconds % 1'000'000};
    if (setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return last_error();
    return {};
}

} // namespace

Result<Descriptor> connect_socket(std::string_view address) {
    return attached_socket(address, connect);
}

Result<Descriptor> listen_on_socket(std::string_view address) {
    // A name in the abstract namespace goes with the process that bound it, and is never left behind.
    if (address.starts_with('\0'))
        return listening(attached_socket(address, bind));
    if (address.empty())
        return fail(os_error_text(ENOENT));
    const Result<Descriptor> turn = take_turn_to_claim(address);
    if (!turn)
        return fail(turn.error());
    Result<Descriptor> socket = attached_socket(address, bind);
    // A socket file that nobody listens on is what a program that ended left behind.
    if (!socket && errno == EADDRINUSE && !connect_socket(address) && errno == ECONNREFUSED) {
        struct stat found {};
        if (lstat(std::string(address).c_str(), &found) == 0 && S_ISSOCK(found.st_mode) &&
            unlink(std::string(address).c_str()) == 0)
            socket = attached_socket(address, bind);
    }
    if (socket && chmod(std::string(address).c_str(), 0600) != 0)
        return last_error();
    return listening(std::move(socket));
}

bool peer_is_this_user(const Descriptor& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

Result<PeerProcess> peer_process(const Descriptor& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return last_error();
    if (peer.pid <= 0)
        return fail("the peer's process is not known here");
    // The descriptor that the connection itself names cannot be of a process that took a finished one's id.
    int handle = -1;
    size = sizeof handle;
    if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERPIDFD, &handle, &size) == 0 && handle >= 0)
        return PeerProcess{peer.pid, Descriptor(handle)};
    // An older system: the id, looked up while the peer waits on the connection.
    const long opened = syscall(SYS_pidfd_open, peer.pid, 0);
    if (opened < 0)
        return last_error();
    return PeerProcess{peer.pid, Descriptor(static_cast<int>(opened))};
}

bool process_has_ended(const Descriptor& process, Duration timeout) {
    pollfd watched{.fd = process.get(), .events = POLLIN};
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return poll(&watched, 1, static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT32_MAX))) > 0;
}

bool wait_until_readable(const Descriptor& socket, Duration timeout) {
    pollfd watched{.fd = socket.get(), .events = POLLIN | POLLRDHUP};
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return poll(&watched, 1, static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT32_MAX))) > 0;
}

bool peer_has_left(const Descriptor& socket) {
    // A peer that only shut its sending side still waits for the answer; one that closed the socket hangs it up.
    pollfd watched{.fd = socket.get(), .events = 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0;
}

Result<ReadLine> read_line(const Descriptor& socket, char terminator, Duration timeout, std::size_t max_length) {
    const Instant deadline = std::chrono::steady_clock::now() + timeout;
    const auto timed_out = [&] {
        // Whole seconds, but a limit under one second keeps its tenths rather than reading "0 s".
        const double seconds = std::chrono::duration<double>(timeout).count();
        return seconds < 1.0 ? fail("timed out after {:.1} s", seconds) : fail("timed out after {:.0} s", seconds);
    };
    std::string text;
    while (true) {
        const Duration left = deadline - std::chrono::steady_clock::now();
        // Once the time is up, what has come is still read: only the wait for more ends.
        if (left <= Duration::zero() && !wait_until_readable(socket, Duration::zero()))
            return timed_out();
        if (const Status limited = set_read_timeout(socket, left); !limited)
            return fail(limited.error());
        const Result<std::size_t> count = socket.read_some(text);
        if (!count && std::chrono::steady_clock::now() >= deadline)
            return timed_out();
        if (!count)
            return fail(count.error());
        if (*count == 0)
            return ReadLine{std::move(text), false};
        if (const std::size_t end = text.find(terminator, text.size() - *count); end != text.npos)
            return ReadLine{text.substr(0, end), true};
        if (text.size() > max_length)
            return fail("the line is longer than {} bytes", max_length);
    }
}

Result<std::string> read_until(const Descriptor& socket, char terminator, Duration timeout, std::size_t max_length) {
    Result<ReadLine> line = read_line(socket, terminator, timeout, max_length);
    if (!line)
        return fail(line.error());
    return std::move(line->text);
}

Result<Acceptor> Acceptor::start(std::string_view thread_name, Descriptor listener,
                                 std::move_only_function<void(Descriptor)> serve) {
    Result<std::jthread> thread =
        start_thread(thread_name, [number = listener.get(), serve = std::move(serve)]() mutable {
            accept_connections(number, serve);
        });
    if (!thread)
        return fail(thread.error());
    return Acceptor(std::move(listener), std::move(*thread));
}

Acceptor::~Acceptor() {
    if (!listener_)
        return;
    // A socket file is this listener's alone while it listens: it goes with it, and leaves the runtime folder clean.
    sockaddr_un bound{};
    socklen_t size = sizeof bound;
    if (getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound), &size) == 0 && bound.sun_family == AF_UNIX &&
        size > offsetof(sockaddr_un, sun_path) && bound.sun_path[0] != '\0')
        unlink(bound.sun_path);
    shutdown(listener_.get(), SHUT_RDWR);
}

} // namespace korvel::platform
