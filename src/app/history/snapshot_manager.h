#pragma once

#include "app/history/snapshot.h"
#include "base/function_ref.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace korvel::app {

/// The undo history: the state last captured (the baseline), the states before it, and those that were undone.
class SnapshotManager {
public:
    static constexpr std::size_t max_history = 50;

    /// Forgets the history and starts from this state.
    void reset(SnapshotData current);

    /// Records a step if `current` differs from the baseline, and tells whether it did. The first capture after an undo
    /// or a redo only refreshes the baseline, so that the recompute which follows those leaves redo possible, unless an
    /// edit was reported before it (`report_edit`, `report_frame`): then that edit is a step, which ends the redo.
    /// A capture of a `group` whose previous capture took the latest step brings that step up to `current` instead:
    /// a turntable scan stays one step however many angles it stores, and pushes no earlier step out.
    bool capture(SnapshotData current, std::optional<std::uint64_t> group = std::nullopt);

    /// Steps back or forth and returns the state to restore, which is the new baseline; null at the end of the history.
    const SnapshotData* undo();
    const SnapshotData* redo();

    /// Told by each frame, before it commits, whether it asks for a recompute. The frame of an undo or a redo asks for
    /// the restore's own, which is no edit; a recompute asked in a later frame is an edit's.
    void report_frame(bool recompute_asked);

    /// Told before a commit that a window or a tool reported an edit: the commit takes it as a step of its own, which
    /// ends the redo, also when it follows an undo or a redo in the same frame.
    void report_edit() { restore_ = Restore::None; }

    /// Writes into the present state what a computation found, as it writes it into the project: no edit's.
    void take_found(FunctionRef<void(SnapshotData&)> write) { write(baseline_); }

    std::size_t undo_steps() const { return past_.size(); }
    std::size_t redo_steps() const { return future_.size(); }
    const SnapshotData& baseline() const { return baseline_; }

private:
    void push_baseline();

    SnapshotData baseline_;
    std::deque<SnapshotData> past_;   ///< Oldest first.
    std::deque<SnapshotData> future_; ///< The next to redo first.
    /// How far the latest undo or redo is from its first capture.
    enum class Restore {
        None,     ///< Captured already, or the user edited since.
        Fresh,    ///< In the restore's own frame.
        Settling, ///< No edit since the restore's frame.
    };
    Restore restore_ = Restore::None;
    /// The group whose capture took the latest step, for as long as that step is the latest.
    std::optional<std::uint64_t> latest_group_;
};

} // namespace korvel::app
