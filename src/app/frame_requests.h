#pragma once

#include "base/clock.h"

#include <algorithm>
#include <optional>

namespace korvel::app {

/// When the next frame is due although nothing happens; worked out anew in every frame. A function that only needs
/// to be drawn again later takes this, not the whole application.
struct FrameRequests {
    const Clock& clock;
    std::optional<Instant> next; ///< The earliest deadline asked for since the frame began.

    /// Sees to it that a frame comes no later than `deadline`. Ask again in every frame for as long as it matters.
    void request(Instant deadline) { next = std::min(next.value_or(deadline), deadline); }
    void request(Duration after = {}) { request(clock.now() + after); }
};

} // namespace korvel::app
