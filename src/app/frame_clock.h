#pragma once

#include "base/clock.h"

#include <string_view>
#include <vector>

namespace korvel::app {

/// Times one frame section by section, so that a slow frame can be traced to its cause.
class FrameClock {
public:
    explicit FrameClock(const Clock& clock = real_clock());

    /// Closes the running section under this label, which must outlive the clock, and opens the next.
    void mark(std::string_view label);

    /// Logs the sections of a frame that took 250 ms or more. Call it last.
    void log_frame_timings();

private:
    struct Section {
        std::string_view label;
        Duration duration;
    };

    const Clock& clock_;
    Instant frame_start_;
    Instant section_start_;
    std::vector<Section> sections_;
};

} // namespace korvel::app
