#pragma once

#include "acoustics/room/room_analysis.h"
#include "acoustics/room/room_position.h"
#include "base/job.h"

#include <memory>
#include <optional>

namespace korvel::acoustics {

/// A finished analysis, shared read-only by whoever shows it.
using SharedRoomAnalysis = std::shared_ptr<const RoomAnalysis>;

/// The room analysis of the latest set of positions: computed once, then shared by the windows, the graphs, the Auto
/// EQ and the assistant. Only the interface thread touches it; a background computation owns a copy of its key, whose
/// samples it shares.
class RoomAnalysisCache {
public:
    RoomAnalysisCache();
    ~RoomAnalysisCache();
    RoomAnalysisCache(RoomAnalysisCache&&) noexcept;
    RoomAnalysisCache& operator=(RoomAnalysisCache&&) noexcept;

    /// The analysis last finished, whatever key it belongs to; null before the first.
    SharedRoomAnalysis latest() const;

    /// Whether it was made from exactly these positions.
    bool is_of(const RoomAnalysisKey& key) const;

    /// Whether a background computation runs.
    bool computing() const;

    /// Whether the computation of exactly these positions ended without a result; it is not started again for them.
    bool failed_for(const RoomAnalysisKey& key) const;

    /// Drops every analysis and the computation in progress, as when another project takes this one's place.
    void clear();

private:
    friend void poll_room_mode_worker(RoomAnalysisCache& cache);
    friend SharedRoomAnalysis ensure_room_analysis(RoomAnalysisCache& cache, const RoomAnalysisKey& key,
                                                   WakeUp wake_up);

    struct Pending {
        RoomAnalysisKey key;
        Job<RoomAnalysis> job;
    };
    struct Completed {
        RoomAnalysisKey key;
        SharedRoomAnalysis analysis;
    };
    std::optional<Pending> pending_;
    std::optional<Completed> completed_;
    std::optional<RoomAnalysisKey> failed_;
};

/// Takes a finished background analysis, without waiting; forgets one that ended without a result, but remembers its
/// positions.
void poll_room_mode_worker(RoomAnalysisCache& cache);

/// The latest analysis at once, starting its computation on the background pool when the key is new (and not already
/// being computed, nor failed); `wake_up` asks for a frame once it is done. Until then the previous analysis, which may
/// belong to other positions, or null.
SharedRoomAnalysis ensure_room_analysis(RoomAnalysisCache& cache, const RoomAnalysisKey& key, WakeUp wake_up);

} // namespace korvel::acoustics
