#include "app/history/snapshot_manager.h"

#include "base/clock.h"
#include "base/log.h"

#include <utility>

namespace korvel::app {

void SnapshotManager::reset(SnapshotData current) {
    *this = {};
    baseline_ = std::move(current);
}

bool SnapshotManager::capture(SnapshotData current, std::optional<std::uint64_t> group) {
    const Stopwatch stopwatch;
    // A scan's angle that lands with the recompute of an undo is an edit of its own, not the recompute's.
    if (std::exchange(restore_, Restore::None) != Restore::None && !group) {
        baseline_ = std::move(current);
        log::debug("[SnapshotManager::capture] Baseline refreshed after a restore, elapsed_ms={:.2}",
                   stopwatch.milliseconds());
        return false;
    }
    if (current == baseline_)
        return false;
    if (group && group == latest_group_) {
        baseline_ = std::move(current);
        log::debug("[SnapshotManager::capture] Snapshot joined to the latest step (past_len={}), elapsed_ms={:.2}",
                   past_.size(), stopwatch.milliseconds());
        return true;
    }

    push_baseline();
    while (past_.size() > max_history)
        past_.pop_front();
    future_.clear();
    baseline_ = std::move(current);
    latest_group_ = group;
    log::debug("[SnapshotManager::capture] Snapshot captured (past_len={}, future_len={}), elapsed_ms={:.2}",
               past_.size(), future_.size(), stopwatch.milliseconds());
    return true;
}

const SnapshotData* SnapshotManager::undo() {
    if (past_.empty())
        return nullptr;
    future_.push_front(std::exchange(baseline_, std::move(past_.back())));
    past_.pop_back();
    restore_ = Restore::Fresh;
    latest_group_.reset();
    return &baseline_;
}

const SnapshotData* SnapshotManager::redo() {
    if (future_.empty())
        return nullptr;
    push_baseline();
    baseline_ = std::move(future_.front());
    future_.pop_front();
    restore_ = Restore::Fresh;
    latest_group_.reset();
    return &baseline_;
}

void SnapshotManager::report_frame(bool recompute_asked) {
    if (restore_ == Restore::Fresh)
        restore_ = Restore::Settling;
    else if (restore_ == Restore::Settling && recompute_asked)
        restore_ = Restore::None;
}

void SnapshotManager::push_baseline() {
    if (past_.empty() || past_.back() != baseline_)
        past_.push_back(std::move(baseline_));
}

} // namespace korvel::app
