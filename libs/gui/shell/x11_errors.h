#pragma once

#include <array>
#include <cstdint>
#include <mutex>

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

/// Whether the program may go on after an X error with this code about this resource: only a BadWindow about a window
/// that it has already closed leaves nothing wrong behind.
bool survives_x_error(int error_code, std::uint64_t resource, const ClosedWindows& closed);

} // namespace korvel::gui
