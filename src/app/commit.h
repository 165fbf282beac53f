#pragma once

/// The one road from an edit to its curves, its undo step and the dirty mark. A window's edit returns what it changed,
/// which the window reports in `editing.changed` (or it raises `editing.edit_reported` if no curve depends on the
/// edit); the commit raises the project's `need_update` from it. Then either the frame
/// commits it, once the user has let go and the curves have caught up, or the editor finishes it at once with
/// `commit_now`.
#include "app/parts.h"
#include "project/change.h"

#include <functional>

namespace korvel::project {
struct ComputedWork;
}

namespace korvel::engine {
struct StepAsk;
}

namespace korvel::app {

struct AnalysisSettings;
struct DisplayModeState;
struct EditState;
class SnapshotManager;

/// What the commit reads and changes; the application builds it (`KorvelApp::commit_context`).
struct CommitContext {
    project::Project& project;
    const project::Settings& settings; ///< Whether a failed phase correction is told.
    engine::Engine& engine;
    Editing& editing;
    EditState& edits;
    SnapshotManager& history;
    const AnalysisSettings& analysis; ///< Undone and saved with the project.
    const FileStanding& file;         ///< What was last saved: a commit that comes back to it leaves nothing to save.
    view::Toasts& toasts;
    DisplayModeState& speaker_graphs; ///< Their level axes find their range anew when the levels' scale changes.
    const WindowState& windows;       ///< The IIR windows that the engine's step is told are open.
    FrameRequests& frames;            ///< Its clock tells how long ago the user typed.
};

/// Asks for the whole recompute that a project put in place needs, opened, new, recovered or restored by undo: its
/// drivers' filters and its off-axis and directivity curves. The drivers that `stale` names are marked, as a commit
/// marks them: those whose results the repair or the restoring made stale.
void raise_installed_recompute(project::Project& project, const project::Change& stale = project::Change::None);

/// Finishes every edit made so far, here and now: recomputes the curves, aligns and levels the drivers where the
/// project asks for it, takes one undo step and marks the project dirty. A new project, which has no curves to wait
/// for, calls it.
void commit_now(const CommitContext& context);

/// Finishes every edit made so far once the engine's jobs have computed it off the interface's thread, as the frame
/// does for a window's edit: false while a rebuild or recompute is asked for or runs, then true once it has committed
/// as `commit_now` does, with nothing heavy left to do. Called in each frame by a tool that answers once its change
/// has taken effect.
bool commit_once_computed(const CommitContext& context);

/// Runs `work` once every edit made so far is computed and committed, as `commit_once_computed` does, and every curve
/// is final (`curves_final`: no solve, off-axis pass or Auto EQ run is left to land): here and now when nothing is
/// being computed, else in the commit of a later frame, after what was asked before it. The engine's
/// jobs compute meanwhile off the interface's thread, so that the window keeps drawing. A project put in place before
/// then drops it.
void when_computed(const CommitContext& context, std::function<void()> work);

/// Whether nothing is being computed, waiting or asked for: every curve and warning is final, as an answer that reads
/// them needs.
bool curves_final(const project::Project& project, const engine::Engine& engine, const Editing& editing);

/// The edit step of each frame, after the windows and the assistant have had their say: spreads edits along crossover
/// links, and commits the reported edits once nothing holds them back. Hands over what the project asks, its
/// recompute flags lowered, for the engine's step of the frame (`Engine::step`), whose work
/// `land_computed_work` then takes in.
[[nodiscard]] engine::StepAsk commit_frame(const CommitContext& context);

/// Takes in what the engine's step handed back: the curves of the angles, the Auto EQ's filters (an edit, committed
/// with the next commit), the rebuilt measurements and the recomputed drivers; then keeps the global FIR's delay
/// that the new totals found.
void land_computed_work(const CommitContext& context, project::ComputedWork work);

/// Whether every edit is committed and every curve is final.
bool edits_at_rest(const project::Project& project, const engine::Engine& engine, const Editing& editing,
                   const EditState& edits);

/// The same, with every save and reading of files ended.
bool at_rest(const KorvelApp& app);

} // namespace korvel::app
