#pragma once

#include "base/clock.h"

#include <algorithm>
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
    /// A client's latest request.
    struct ClientRequest {
        std::string client;
        Instant received_at;
        /// Null when the link could not watch the client's process.
        std::shared_ptr<const ClientEnded> ended = nullptr;

        bool same_client(const ClientRequest& other) const {
            return ended || other.ended ? ended == other.ended : client == other.client;
        }
        /// While its process runs; only for a while after the request where that process cannot be watched.
        bool there(Instant now) const { return ended ? !ended->load() : now - received_at < assistant_connection_time; }
    };

    bool listening = false; ///< This window, and no other, answers the assistant.
    bool asking = false;    ///< Its question blocks the main window.
    /// The latest request of each client that may still be there, the latest last.
    std::vector<ClientRequest> clients;
    std::optional<AssistantScan> scan; ///< Kept after its end, until the next one.

    /// A request has come: its client is the one that asked last.
    void asked(ClientRequest request) {
        std::erase_if(clients, [&](const ClientRequest& known) { return known.same_client(request); });
        clients.push_back(std::move(request));
    }

    /// The name of the connected assistant that asked last, or null.
    const std::string* connected_client(Instant now) const {
        const auto there = std::ranges::find_if(clients.rbegin(), clients.rend(),
                                                [&](const ClientRequest& known) { return known.there(now); });
        return there == clients.rend() ? nullptr : &there->client;
    }

    /// When a client whose process is not watched stops counting as connected, the first after `now`, if any. One
    /// whose process is watched goes when it ends, which wakes the window.
    std::optional<Instant> connection_expires(Instant now) const {
        std::optional<Instant> first;
        for (const ClientRequest& known : clients)
            if (!known.ended && known.there(now))
                first = std::min(first.value_or(Instant::max()), known.received_at + assistant_connection_time);
        return first;
    }
};

} // namespace korvel::app
