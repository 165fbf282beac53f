#pragma once

namespace korvel::app {

struct KorvelApp;

/// Records an undo step now if the project has changed, and tells whether it did. Frames do this by themselves.
bool capture_snapshot(KorvelApp& app);

/// Forgets the history; the project as it is counts as unchanged.
void reset_snapshots(KorvelApp& app);

/// Whether replacing the project could lose work: whether it differs from what was last saved or, before a save, from
/// what was opened.
bool has_unsaved_changes(const KorvelApp& app);

/// An edit that awaits its commit can be undone, and stands in the way of a redo.
bool can_undo(const KorvelApp& app);
bool can_redo(const KorvelApp& app);

/// Each tells whether a state was restored.
bool apply_undo(KorvelApp& app);
bool apply_redo(KorvelApp& app);

} // namespace korvel::app
