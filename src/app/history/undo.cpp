#include "app/history/undo.h"

#include "app/analysis_windows.h"
#include "app/editing.h"
#include "app/history/snapshot_manager.h"
#include "app/project_files/saving.h"
#include "engine/engine.h"
#include "project/project.h"

#include <utility>

namespace korvel::app {
namespace {

/// A sweep that is under way would otherwise be stored in another driver.
void stop_displaced_measurements(const DriverList& drivers, const std::vector<project::Driver>& restored) {
    const std::vector<project::Driver>& current = drivers.project.speakers;
    for (std::size_t index = 0; index < current.size(); ++index)
        if (restored.size() != current.size() || !is_same_driver(current[index], restored[index]))
            stop_driver_measurement(drivers, index);
}

bool restore(const HistoryContext& undoing, const SnapshotData* state) {
    if (!state)
        return false;
    stop_displaced_measurements(undoing.drivers, state->speakers);
    apply_snapshot_data(undoing.drivers.project, undoing.analysis, *state);
    // The restored crop and analysis settings are not all in what the spectrogram compares: it starts afresh. What
    // was handed over in this frame for the commit was computed for the state undone, not for this one.
    undoing.analysis_windows.spectrogram.jobs.ask({.compute = true, .render = true});
    undoing.editing.drop_landings(ProjectDisplaced::Restored);
    undoing.drivers.engine.snapshot_restored();
    undoing.edits.project_dirty = true;
    undoing.edits.drivers_as_they_came = true;
    return true;
}

} // namespace

bool capture_snapshot(SnapshotManager& history, const project::Project& project, const AnalysisSettings& analysis,
                      std::optional<std::uint64_t> scan) {
    return history.capture(extract_snapshot_data(project, analysis), scan);
}

void take_found_values(SnapshotManager& history, FileStanding& file, FunctionRef<void(SnapshotData&)> write) {
    history.take_found(write);
    if (file.last_saved)
        write(*file.last_saved);
}

void reset_snapshots(SnapshotManager& history, const project::Project& project, const AnalysisSettings& analysis) {
    history.reset(extract_snapshot_data(project, analysis));
}

bool has_unsaved_changes(const project::Project& project, const AnalysisSettings& analysis,
                         const SnapshotManager& history, const FileStanding& file) {
    if (file.recovered || file.save_failed || !same_analysis_views(analysis, file.views))
        return true;
    // A save makes what it wrote the state to compare with; before one, every step that can be undone counts.
    if (file.last_saved)
        return extract_snapshot_data(project, analysis) != *file.last_saved;
    return history.undo_steps() > 0 || extract_snapshot_data(project, analysis) != history.baseline();
}

bool can_undo(const SnapshotManager& history, const EditState& edits) {
    return history.undo_steps() > 0 || edits.snapshot_pending;
}

bool can_redo(const SnapshotManager& history, const EditState& edits) {
    return history.redo_steps() > 0 && !edits.snapshot_pending;
}

bool apply_undo(const HistoryContext& undoing) {
    EditState& edits = undoing.edits;
    // A scan's angle stored in this very frame is pending too, though the frame has not committed it yet, and so is
    // an edit reported in it: undo takes it back, and the recompute that it asked is the restore's.
    Editing& editing = undoing.editing;
    const std::optional<std::uint64_t> scan = std::exchange(editing.scan_step, std::nullopt);
    const bool reported = editing.edit_in_frame();
    if (reported) {
        editing.edit_reported = false;
        editing.changed = project::Change::None;
    }
    if (std::exchange(edits.snapshot_pending, false) || reported || scan) {
        capture_snapshot(undoing.history, undoing.drivers.project, undoing.analysis, scan);
        edits.project_dirty = true;
        edits.last_edit_time.reset();
    }
    return restore(undoing, undoing.history.undo());
}

bool apply_redo(const HistoryContext& undoing) {
    // An edit reported in this frame ends the redo once committed, as a pending one does.
    return can_redo(undoing.history, undoing.edits) && !undoing.editing.edit_in_frame() &&
           restore(undoing, undoing.history.redo());
}

} // namespace korvel::app
