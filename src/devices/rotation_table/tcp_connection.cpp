#include "devices/rotation_table/byte_link.h"

#include "base/descriptor.h"

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::devices {
namespace {

class TcpConnection final : public ByteLink {
public:
    explicit TcpConnection(Descriptor socket) : socket_(std::move(socket)) {}

    Status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait_for(POLLOUT, std::chrono::seconds(2)))
                    return fail("the connection took nothing for 2 s");
                continue;
            }
            if (sent <= 0)
                return fail("the connection was lost: {}", os_error_text(errno));
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return {};
    }

    Result<std::string> read(std::chrono::milliseconds timeout) override {
        if (!wait_for(POLLIN, timeout))
            return std::string();
        std::string bytes(512, '\0');
        const ssize_t got = ::recv(socket_.get(), bytes.data(), bytes.size(), 0);
        if (got == 0)
            return fail("the table closed the connection");
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                return std::string();
            return fail("the connection was lost: {}", os_error_text(errno));
        }
        bytes.resize(static_cast<std::size_t>(got));
        return bytes;
    }

private:
    bool wait_for(short events, std::chrono::milliseconds timeout) const {
        pollfd entry{socket_.get(), events, 0};
        return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
    }

    Descriptor socket_;
};

/// Connects without blocking beyond the time-out.
Result<Descriptor> connect_within(const addrinfo& address, std::chrono::milliseconds timeout) {
    Descriptor socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!socket)
        return fail("{}", os_error_text(errno));
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0)
        return socket;
    if (errno != EINPROGRESS)
        return fail("{}", os_error_text(errno));
    pollfd entry{socket.get(), POLLOUT, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return fail("no answer within {} s", std::chrono::duration<double>(timeout).count());
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0)
        return fail("{}", os_error_text(error));
    return socket;
}

} // namespace

PhraseResult<std::unique_ptr<ByteLink>> open_tcp_connection(const std::string& host, std::uint16_t port,
                                                            std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
        return fail(phrase("{} is not known: {}", "{} est inconnu : {}", host, ::gai_strerror(error)));
    std::string why = "no address";
    for (const addrinfo* address = found; address; address = address->ai_next) {
        Result<Descriptor> connected = connect_within(*address, timeout);
        if (connected) {
            ::freeaddrinfo(found);
            return std::make_unique<TcpConnection>(std::move(*connected));
        }
        why = connected.error();
    }
    ::freeaddrinfo(found);
    return fail(
        phrase("{}:{} did not take the connection: {}", "{}:{} n'a pas accepté la connexion : {}", host, port, why));
}

} // namespace korvel::devices
