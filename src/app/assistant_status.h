#pragma once

#include "base/clock.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::app {

/// How long after its last request an assistant whose process cannot be watched counts as connected.
inline constexpr Duration assistant_connection_time = std::chrono::seconds(600);

/// Set by the link, from its own thread, once the process that sent a request has ended, closed or killed.
using ClientEnded = std::atomic<bool>;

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
        /// Null when the link could not watch the client's process.
        std::shared_ptr<const ClientEnded> ended = nullptr;
    };

    bool listening = false; ///< This window, and no other, answers the assistant.
    bool asking = false;    ///< Its question blocks the main window.
    std::optional<LastRequest> last_request;
    std::optional<AssistantScan> scan; ///< Kept after its end, until the next one.

    /// The name of the assistant that is connected, or null: connected while the process that asked last runs, and
    /// only for a while after its last request where that process cannot be watched.
    const std::string* connected_client(Instant now) const {
        if (!last_request)
            return nullptr;
        const bool there = last_request->ended ? !last_request->ended->load()
                                               : now - last_request->received_at < assistant_connection_time;
        return there ? &last_request->client : nullptr;
    }

    /// When the notice that a client is connected goes by itself, if it does: never while its process is watched.
    std::optional<Instant> connection_expires() const {
        if (!last_request || last_request->ended)
            return std::nullopt;
        return last_request->received_at + assistant_connection_time;
    }
};

} // namespace korvel::app
