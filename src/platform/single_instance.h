#pragma once

#include "base/job.h"
#include "platform/unix_socket.h"

#include <filesystem>
#include <mutex>

namespace korvel::platform {

/// One window for each user and display: a second start hands its project file to the first, which comes to the front.
class SingleInstance {
public:
    /// The socket of this user's window on this display.
    static std::string default_address();

    /// Becomes the running instance; or, when there is one already, hands `file` to it and returns null.
    static std::unique_ptr<SingleInstance> claim(const std::optional<std::filesystem::path>& file,
                                                 const std::string& address = default_address());

    /// Sets what wakes the window when another start connects. Once replaced, the earlier one is not called again.
    void set_wake_up(WakeUp wake_up);

    /// Takes the project file that was last handed over.
    std::optional<std::filesystem::path> poll_file_open_events();

    /// Whether another start has connected since this was last asked.
    bool take_window_raise_request();

private:
    void receive(const Descriptor& connection);

    std::mutex mutex_;
    WakeUp wake_up_;
    std::optional<std::filesystem::path> handed_over_;
    bool window_raise_requested_ = false;
    std::optional<Acceptor> acceptor_;
};

} // namespace korvel::platform
