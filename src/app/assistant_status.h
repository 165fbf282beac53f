#pragma once

#include "base/clock.h"

#include <optional>
#include <string>

namespace korvel::app {

/// How long after its last request an assistant counts as connected.
inline constexpr Duration assistant_connection_time = std::chrono::seconds(600);

/// What the windows show of the assistant link.
struct AssistantStatus {
    struct LastRequest {
        std::string client;
        Instant received_at;
    };

    bool listening = false; ///< This window, and no other, answers the assistant.
    bool asking = false;    ///< Its question blocks the main window.
    std::optional<LastRequest> last_request;

    /// The name of the assistant that is connected, or null.
    const std::string* connected_client(Instant now) const {
        const bool recent = last_request && now - last_request->received_at < assistant_connection_time;
        return recent ? &last_request->client : nullptr;
    }
};

} // namespace korvel::app
