#include "platform/single_instance.h"

#include "base/log.h"
#include "platform/session_sockets.h"

#include <unistd.h>

namespace korvel::platform {
namespace {

constexpr auto message_timeout = std::chrono::seconds(2);

/// The message is the absolute path, or nothing, and a NUL. The fallback, an abstract socket, has no access rights, so
/// each end checks who the other is.
bool hand_over(const std::optional<std::filesystem::path>& file, const std::string& address) {
    const Result<Descriptor> connection = connect_socket(address);
    if (!connection || !peer_is_this_user(*connection))
        return false;
    std::error_code ignored;
    const std::string path = file ? std::filesystem::absolute(*file, ignored).native() : "";
    return connection->write_all(path + '\0').has_value();
}

} // namespace

std::string SingleInstance::default_address() {
    if (const Result<std::filesystem::path> socket = display_socket("instance"))
        return socket->native();
    else
        log::warn("[single_instance] no folder for the socket ({}): falling back to an abstract one", socket.error());
    return sformat("{}Korvel-{}-{}", '\0', geteuid(), display_key());
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::optional<std::filesystem::path>& file,
                                                      const std::string& address) {
    Result<Descriptor> listener = listen_on_socket(address);
    if (!listener && hand_over(file, address)) {
        log::info("[single_instance] Korvel is already running: handed over to its window");
        return nullptr;
    }

    auto instance = std::make_unique<SingleInstance>();
    const auto serve = [self = instance.get()](Descriptor connection) { self->receive(connection); };
    Result<Acceptor> acceptor =
        listener ? Acceptor::start("single-instance", std::move(*listener), serve) : fail(listener.error());
    if (acceptor)
        instance->acceptor_.emplace(std::move(*acceptor));
    else
        log::warn("[single_instance] cannot listen for other starts: {}", acceptor.error());
    return instance;
}

void SingleInstance::set_wake_up(WakeUp wake_up) {
    const std::scoped_lock lock(mutex_);
    wake_up_ = std::move(wake_up);
}

std::optional<std::filesystem::path> SingleInstance::poll_file_open_events() {
    const std::scoped_lock lock(mutex_);
    return std::exchange(handed_over_, std::nullopt);
}

bool SingleInstance::take_window_raise_request() {
    const std::scoped_lock lock(mutex_);
    return std::exchange(window_raise_requested_, false);
}

void SingleInstance::receive(const Descriptor& connection) {
    if (!peer_is_this_user(connection))
        return;
    const std::filesystem::path path = read_until(connection, '\0', message_timeout).value_or("");

    const std::scoped_lock lock(mutex_);
    window_raise_requested_ = true;
    if (path.extension() == ".kvl") {
        log::info("[file_open_events] Received project path from another launch: {}", path);
        handed_over_ = path;
    }
    if (wake_up_)
        wake_up_();
}

} // namespace korvel::platform
