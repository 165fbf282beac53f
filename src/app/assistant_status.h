#pragma once

#include "base/clock.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::app {

/// How long after its last request an assistant counts as connected.
inline constexpr Duration assistant_connection_time = std::chrono::seconds(600);

/// The last turntable scan that the assistant started, which its later calls follow.
struct AssistantScan {
    std::vector<std::int32_t> angles;                       ///< In the order of the scan.
    std::vector<std::optional<std::uint64_t>> fingerprints; ///< Of each angle's measurement when the scan began.
    Instant started;
    std::uint64_t driver_uid = 0;
    std::size_t driver_index = 0;
    double seconds_per_angle = 8.0;
    bool horizontal = true;
};

/// What the windows show of the assistant link.
struct AssistantStatus {
    struct LastRequest {
        std::string client;
        Instant received_at;
    };

    bool listening = false; ///< This window, and no other, answers the assistant.
    bool asking = false;    ///< Its question blocks the main window.
    std::optional<LastRequest> last_request;
    std::optional<AssistantScan> scan; ///< Kept after its end, until the next one.

    /// The name of the assistant that is connected, or null.
    const std::string* connected_client(Instant now) const {
        const bool recent = last_request && now - last_request->received_at < assistant_connection_time;
        return recent ? &last_request->client : nullptr;
    }
};

} // namespace korvel::app
