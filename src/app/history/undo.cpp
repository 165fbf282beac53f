#include "app/history/undo.h"

#include "app/driver_list.h"
#include "app/korvel_app.h"

#include <utility>

namespace korvel::app {
namespace {

/// A sweep that is under way would otherwise be stored in another driver.
void stop_displaced_measurements(KorvelApp& app, const std::vector<project::Driver>& restored) {
    const std::vector<project::Driver>& current = app.project.speakers;
    for (std::size_t index = 0; index < current.size(); ++index)
        if (restored.size() != current.size() || !is_same_driver(current[index], restored[index]))
            stop_driver_measurement(app, index);
}

bool restore(KorvelApp& app, const SnapshotData* state) {
    if (!state)
        return false;
    stop_displaced_measurements(app, state->speakers);
    apply_snapshot_data(app.project, app.analysis, *state);
    // The restored crop and analysis settings are not all in what the spectrogram compares: it starts afresh.
    app.analysis_windows.spectrogram.jobs.request_recompute(true);
    app.engine.snapshot_restored();
    app.edits.project_dirty = true;
    return true;
}

} // namespace

bool capture_snapshot(SnapshotManager& history, const project::Project& project, const AnalysisSettings& analysis) {
    return history.capture(extract_snapshot_data(project, analysis));
}

void reset_snapshots(SnapshotManager& history, const project::Project& project, const AnalysisSettings& analysis) {
    history.reset(extract_snapshot_data(project, analysis));
}

bool has_unsaved_changes(const project::Project& project, const AnalysisSettings& analysis,
                         const SnapshotManager& history, const FileStanding& file) {
    if (file.recovered || file.save_failed)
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

bool apply_undo(KorvelApp& app) {
    EditState& edits = app.edits;
    if (std::exchange(edits.snapshot_pending, false)) {
        capture_snapshot(app.history, app.project, app.analysis);
        edits.project_dirty = true;
        edits.last_edit_time.reset();
    }
    return restore(app, app.history.undo());
}

bool apply_redo(KorvelApp& app) {
    return can_redo(app.history, app.edits) && restore(app, app.history.redo());
}

} // namespace korvel::app
