#include "devices/rotation_table/byte_link.h"

#include "base/descriptor.h"
#include "base/system_words.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace korvel::devices {
namespace {

/// The baud rates that termios names, with their constants.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 12> baud_rates{{
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {921600, B921600},
}};

class SerialPort final : public ByteLink {
public:
    explicit SerialPort(Descriptor port) : port_(std::move(port)) {}

    Status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(port_.get(), bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno == EAGAIN) {
                if (!wait_for(POLLOUT, std::chrono::seconds(2)))
                    return fail("the serial port took nothing for 2 s");
                continue;
            }
            if (written < 0)
                return fail("the serial port refused the bytes: {}", os_error_text(errno));
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    Result<std::string> read(std::chrono::milliseconds timeout) override {
        pollfd entry{port_.get(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
            return std::string();
        if ((entry.revents & POLLIN) == 0)
            return fail("the serial port was unplugged");
        std::string bytes;
        const Result<std::size_t> got = port_.read_some(bytes, 512);
        if (!got && errno != EAGAIN)
            return fail("the serial port was lost: {}", got.error());
        if (got && *got == 0)
            return fail("the serial port was unplugged");
        return bytes;
    }

private:
    bool wait_for(short events, std::chrono::milliseconds timeout) const {
        pollfd entry{port_.get(), events, 0};
        return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
    }

    Descriptor port_;
};

} // namespace

Phrase serial_port_refused(std::string_view path) {
    return phrase("Linux does not let Korvel open {}: install the udev rule of the serial ports with \"Allow the "
                  "controllers\" in the Rotation Table settings, or add your user to the dialout group and log in "
                  "again.",
                  "Linux ne laisse pas Korvel ouvrir {} : installez la règle udev des ports série avec "
                  "« Autoriser les contrôleurs » dans les réglages Table tournante, ou ajoutez votre "
                  "utilisateur au groupe dialout et reconnectez-vous.",
                  path);
}

PhraseResult<std::unique_ptr<ByteLink>> open_serial_port(const std::string& path, std::uint32_t baud) {
    const auto rate = std::ranges::find(baud_rates, baud, &std::pair<std::uint32_t, speed_t>::first);
    if (rate == baud_rates.end())
        return fail(phrase("{} baud is not a rate that a serial port takes",
                           "{} bauds n'est pas une vitesse que prend un port série", baud));
    Descriptor port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port && (errno == EACCES || errno == EPERM))
        return fail(serial_port_refused(path));
    if (!port)
        return fail(os_error_phrase(errno));
    termios settings{};
    if (::tcgetattr(port.get(), &settings) != 0)
        return fail(
            phrase("{} is not a serial port: {}", "{} n'est pas un port série : {}", path, os_error_text(errno)));
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
    ::cfsetispeed(&settings, rate->second);
    ::cfsetospeed(&settings, rate->second);
    if (::tcsetattr(port.get(), TCSANOW, &settings) != 0)
        return fail(phrase("{} does not take {} baud, 8N1: {}", "{} ne prend pas {} bauds, 8N1 : {}", path, baud,
                           os_error_text(errno)));
    return std::make_unique<SerialPort>(std::move(port));
}

std::vector<std::string> LineReader::add(std::string_view bytes) {
    std::vector<std::string> lines;
    for (const char c : bytes) {
        if (c != '\r' && c != '\n') {
            partial_ += c;
            continue;
        }
        if (!partial_.empty())
            lines.push_back(std::exchange(partial_, {}));
    }
    return lines;
}

} // namespace korvel::devices
