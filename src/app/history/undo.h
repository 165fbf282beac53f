#pragma once

#include "app/driver_list.h"
#include "app/parts.h"
#include "base/function_ref.h"

#include <cstdint>
#include <optional>

namespace korvel::app {

struct AnalysisSettings;
struct AnalysisWindows;
struct EditState;
struct Editing;
struct FileStanding;
class SnapshotManager;
struct SnapshotData;

/// Records an undo step now if the project has changed, and tells whether it did. Frames do this by themselves. The
/// edits of a turntable scan (`scan`, `Editing::scan_step`) join the step that the same scan took last.
bool capture_snapshot(SnapshotManager& history, const project::Project& project, const AnalysisSettings& analysis,
                      std::optional<std::uint64_t> scan = std::nullopt);

/// Writes what a computation found, not the user, into the history's present state and into the state last saved, as
/// it is written into the project: it rides in no undo step and counts as no unsaved change.
void take_found_values(SnapshotManager& history, FileStanding& file, FunctionRef<void(SnapshotData&)> write);

/// Forgets the history; the project as it is counts as unchanged.
void reset_snapshots(SnapshotManager& history, const project::Project& project, const AnalysisSettings& analysis);

/// Whether replacing the project could lose work: whether it differs from what was last saved or, before a save, from
/// what was opened.
bool has_unsaved_changes(const project::Project& project, const AnalysisSettings& analysis,
                         const SnapshotManager& history, const FileStanding& file);

/// An edit that awaits its commit can be undone, and stands in the way of a redo.
bool can_undo(const SnapshotManager& history, const EditState& edits);
bool can_redo(const SnapshotManager& history, const EditState& edits);

/// What undoing and redoing read and change; the application builds it (`KorvelApp::history_context`).
struct HistoryContext {
    DriverList drivers; ///< Holds the project; a driver whose place changes stops measuring.
    AnalysisSettings& analysis;
    AnalysisWindows& analysis_windows;
    EditState& edits;
    Editing& editing; ///< Its scan step goes with the edit that an undo commits first.
    SnapshotManager& history;
};

/// Each tells whether a state was restored.
bool apply_undo(const HistoryContext& undoing);
bool apply_redo(const HistoryContext& undoing);

} // namespace korvel::app
