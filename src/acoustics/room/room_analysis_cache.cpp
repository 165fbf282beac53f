#include "acoustics/room/room_analysis_cache.h"

#include "base/parallel.h"

namespace korvel::acoustics {

RoomAnalysisCache::RoomAnalysisCache() = default;
RoomAnalysisCache::~RoomAnalysisCache() {
    clear();
}
RoomAnalysisCache::RoomAnalysisCache(RoomAnalysisCache&&) noexcept = default;
RoomAnalysisCache& RoomAnalysisCache::operator=(RoomAnalysisCache&&) noexcept = default;

SharedRoomAnalysis RoomAnalysisCache::latest() const {
    return completed_ ? completed_->analysis : nullptr;
}

bool RoomAnalysisCache::is_of(const RoomAnalysisKey& key) const {
    return completed_ && completed_->key == key;
}

bool RoomAnalysisCache::computing() const {
    return pending_.has_value();
}

bool RoomAnalysisCache::failed_for(const RoomAnalysisKey& key) const {
    return failed_ == key;
}

void RoomAnalysisCache::clear() {
    if (pending_)
        pending_->job.abandon(); // its result is dropped when it comes
    pending_.reset();
    completed_.reset();
    failed_.reset();
}

void poll_room_mode_worker(RoomAnalysisCache& cache) {
    if (!cache.pending_)
        return;
    std::optional<Result<RoomAnalysis>> outcome = cache.pending_->job.poll();
    if (!outcome)
        return;
    if (*outcome)
        cache.completed_ = RoomAnalysisCache::Completed{std::move(cache.pending_->key),
                                                        std::make_shared<const RoomAnalysis>(std::move(**outcome))};
    else
        cache.failed_ = std::move(cache.pending_->key);
    cache.pending_.reset();
}

SharedRoomAnalysis ensure_room_analysis(RoomAnalysisCache& cache, const RoomAnalysisKey& key, WakeUp wake_up) {
    poll_room_mode_worker(cache);
    // A computation that failed would only fail again, and each failure would ask for the frame that starts the next.
    if (cache.is_of(key) || cache.failed_for(key) || (cache.pending_ && cache.pending_->key == key))
        return cache.latest();
    if (cache.pending_)
        cache.pending_->job.abandon();
    cache.pending_ = RoomAnalysisCache::Pending{key, Job<RoomAnalysis>(
                                                         "korvel-room",
                                                         [positions = key] {
                                                             RoomAnalysis analysis;
                                                             background_thread_pool().run(
                                                                 [&] { analysis = compute_room_analysis(positions); });
                                                             return analysis;
                                                         },
                                                         std::move(wake_up))};
    return cache.latest();
}

} // namespace korvel::acoustics
