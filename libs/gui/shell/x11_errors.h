#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace korvel::gui {

/// The last windows that the program closed. The X server may still hear of one for a moment: a request sent on
/// another connection just before it closed can reach the server after it.
class ClosedWindows {
public:
    void add(std::uint64_t window);
    bool contains(std::uint64_t window) const;

private:
    static constexpr std::size_t kept = 256;
    mutable std::mutex mutex_;
    std::array<std::uint64_t, kept> windows_{};
    std::size_t next_ = 0;
};

/// The windows that the program has open, and which of them another program destroyed: an X client may destroy any
/// window on its server, as `xdotool windowclose` does.
class OpenWindows {
public:
    void add(std::uint64_t window);
    void remove(std::uint64_t window);
    /// Notes that the window is gone from the server; false when it is none of the open windows.
    bool lose(std::uint64_t window);
    bool lost(std::uint64_t window) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> open_;
    std::vector<std::uint64_t> lost_;
};

/// Whether an X error with this code tells that the resource, a window or what is drawn in it, no longer exists.
bool tells_of_a_gone_window(int error_code);

/// Whether a request with this code only asks the server, and changes nothing there.
bool only_asks(int request_code);

/// Whether the program may go on after an X error with this code about this resource, for a request with this code:
/// only a BadWindow about a window that it has already closed, or about a window that a request only asked about,
/// leaves nothing wrong behind.
bool survives_x_error(int error_code, int request_code, std::uint64_t resource, const ClosedWindows& closed);

} // namespace korvel::gui
