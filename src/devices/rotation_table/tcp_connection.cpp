#include "devices/rotation_table/byte_link.h"

#include "base/descriptor.h"
#include "base/job.h"
#include "base/system_words.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;

/// How long a wait for the network goes on before it looks whether Korvel still wants the connection.
constexpr auto stop_check = 50ms;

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

struct AddressesFree {
    void operator()(addrinfo* addresses) const { ::freeaddrinfo(addresses); }
};
using Addresses = std::unique_ptr<addrinfo, AddressesFree>;

Phrase stopped() {
    return phrase("the connection was called off", "la connexion a été annulée");
}

/// What the system's resolver answered.
struct LookedUp {
    int error = 0;
    Addresses addresses;
};

/// Looks a host name up on a thread of its own, without holding the caller past a stop.
PhraseResult<Addresses> look_up(const std::string& host, std::string service, const std::stop_token& stop) {
    Job<LookedUp> lookup("korvel-lookup", [host, service = std::move(service)] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        return LookedUp{error, Addresses(error == 0 ? found : nullptr)};
    });
    while (!lookup.finished()) {
        if (stop.stop_requested()) {
            // The resolver cannot be interrupted: it ends on its own time, and its answer is dropped.
            lookup.abandon();
            return fail(stopped());
        }
        std::this_thread::sleep_for(stop_check);
    }
    Result<LookedUp> looked = lookup.wait();
    if (!looked)
        return fail(Phrase::same(looked.error()));
    if (looked->error != 0)
        return fail(phrase("{} is not known: {}", "{} est inconnu\u00a0: {}", host, ::gai_strerror(looked->error)));
    return std::move(looked->addresses);
}

/// The addresses of a host: a numeric one at once, a name through the resolver.
PhraseResult<Addresses> resolve(const std::string& host, std::uint16_t port, const std::stop_token& stop) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (error == 0)
        return Addresses(found);
    if (error != EAI_NONAME)
        return fail(phrase("{} is not known: {}", "{} est inconnu\u00a0: {}", host, ::gai_strerror(error)));
    return look_up(host, std::move(service), stop);
}

/// Connects without blocking beyond the time-out, nor beyond a stop.
PhraseResult<Descriptor> connect_within(const addrinfo& address, std::chrono::milliseconds timeout,
                                        const std::stop_token& stop) {
    Descriptor socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!socket)
        return fail(os_error_phrase(errno));
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0)
        return socket;
    if (errno != EINPROGRESS)
        return fail(os_error_phrase(errno));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd entry{socket.get(), POLLOUT, 0};
    while (::poll(&entry, 1, static_cast<int>(stop_check.count())) == 0) {
        if (stop.stop_requested())
            return fail(stopped());
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(phrase("no answer within {} s", "pas de réponse en {} s",
                               std::chrono::duration<double>(timeout).count()));
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0)
        return fail(os_error_phrase(error));
    return socket;
}

} // namespace

PhraseResult<std::unique_ptr<ByteLink>> open_tcp_connection(const std::string& host, std::uint16_t port,
                                                            std::chrono::milliseconds timeout, std::stop_token stop) {
    PhraseResult<Addresses> addresses = resolve(host, port, stop);
    if (!addresses)
        return fail(std::move(addresses.error()));
    Phrase why = phrase("no address", "aucune adresse");
    for (const addrinfo* address = addresses->get(); address; address = address->ai_next) {
        PhraseResult<Descriptor> connected = connect_within(*address, timeout, stop);
        if (connected)
            return std::make_unique<TcpConnection>(std::move(*connected));
        if (stop.stop_requested())
            return fail(stopped());
        why = std::move(connected.error());
    }
    return fail(phrase("{}:{} did not take the connection: {}", "{}:{} n'a pas accepté la connexion\u00a0: {}", host,
                       port, why));
}

} // namespace korvel::devices
