#include "app/history/undo.h"

#include "app/driver_list.h"
#include "app/korvel_app.h"

#include <utility>

namespace korvel::app {
namespace {

SnapshotData present_state(const KorvelApp& app) {
    return extract_snapshot_data(app.project, app.analysis);
}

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

bool capture_snapshot(KorvelApp& app) {
    return app.history.capture(present_state(app));
}

void reset_snapshots(KorvelApp& app) {
    app.history.reset(present_state(app));
}

bool has_unsaved_changes(const KorvelApp& app) {
    const FileStanding& file = app.saving.file;
    if (file.recovered || file.save_failed)
        return true;
    // A save makes what it wrote the state to compare with; before one, every step that can be undone counts.
    if (file.last_saved)
        return present_state(app) != *file.last_saved;
    return app.history.undo_steps() > 0 || present_state(app) != app.history.baseline();
}

bool can_undo(const KorvelApp& app) {
    return app.history.undo_steps() > 0 || app.edits.snapshot_pending;
}

bool can_redo(const KorvelApp& app) {
    return app.history.redo_steps() > 0 && !app.edits.snapshot_pending;
}

bool apply_undo(KorvelApp& app) {
    EditState& edits = app.edits;
    if (std::exchange(edits.snapshot_pending, false)) {
        capture_snapshot(app);
        edits.project_dirty = true;
        edits.last_edit_time.reset();
    }
    return restore(app, app.history.undo());
}

bool apply_redo(KorvelApp& app) {
    return can_redo(app) && restore(app, app.history.redo());
}

} // namespace korvel::app
