#include "devices/rotation_table/tests/support/pseudo_terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace korvel::devices::testing {

PseudoTerminal::PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
        throw std::runtime_error("no pseudo-terminal: " + os_error_text(errno));
    path_ = ::ptsname(master_.get());
    // Opened and closed once, the port reads as hung up until a program opens it: that is how its opening is seen.
    const Descriptor slave(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    ::tcgetattr(slave.get(), &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave.get(), TCSANOW, &settings);
}

bool PseudoTerminal::opened() const {
    if (!master_)
        return false;
    pollfd entry{master_.get(), 0, 0};
    ::poll(&entry, 1, 0);
    return (entry.revents & POLLHUP) == 0;
}

std::string PseudoTerminal::read(std::chrono::milliseconds timeout) const {
    if (!master_) {
        std::this_thread::sleep_for(timeout);
        return {};
    }
    pollfd entry{master_.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0 || (entry.revents & POLLIN) == 0) {
        if (entry.revents & POLLHUP)
            ::usleep(static_cast<useconds_t>(std::chrono::microseconds(timeout).count()));
        return {};
    }
    std::string bytes(512, '\0');
    const ssize_t got = ::read(master_.get(), bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

void PseudoTerminal::write(std::string_view bytes) const {
    if (!opened())
        return;
    const Status written = master_.write_all(bytes);
    (void)written; // A program that closed its end meanwhile misses it, as it would a real board's.
}

} // namespace korvel::devices::testing
