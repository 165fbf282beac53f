#pragma once

/// The one road from an edit to its curves, its undo step and the dirty mark. A window's or a tool's edit returns what
/// it changed, which it reports in `editing.changed` (or it raises `editing.edit_reported` if no curve depends on the
/// edit); the frame's one commit (`commit_frame`) raises the project's recompute flags from it, and takes the undo step
/// once the user has let go and the curves have caught up. Whatever waits for an edit to take effect (an export, an
/// assistant's reply) asks whether it has (`edits_committed`), or runs through `when_computed`, and commits nothing
/// itself.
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
    /// Asked, and handed what the edits ask of the Auto EQ's runs (`ask_auto_eq`); what its step computes comes back
    /// with the step's work.
    engine::Engine& engine;
    Editing& editing;
    EditState& edits;
    SnapshotManager& history;
    AnalysisSettings& analysis; ///< Undone and saved with the project; takes what the spectrogram found.
    FileStanding& file;         ///< What was last saved: a commit that comes back to it leaves nothing to save.
    view::Toasts& toasts;
    DisplayModeState& speaker_graphs;  ///< Their level axes find their range anew when the levels' scale changes.
    const WindowState& windows;        ///< The IIR windows that the engine's step is told are open.
    FrameRequests& frames;             ///< Its clock tells how long ago the user typed.
    bool sonogram_window_open = false; ///< The engine's step is told of it too.
};

/// Asks for the whole recompute that a project put in place needs, opened, new, recovered or restored by undo: its
/// drivers' filters and its off-axis and directivity curves. The drivers that `stale` names are marked, as a commit
/// marks them: those whose results the repair or the restoring made stale.
void raise_installed_recompute(project::Project& project, const project::Change& stale = project::Change::None);

/// Runs `work` once every edit made so far is computed and committed (`edits_committed`) and every curve is final
/// (`curves_final`: no solve, off-axis pass or Auto EQ run is left to land): here and now when nothing is being
/// computed or waits, else in the commit of a later frame, after what was asked before it. The engine's jobs compute
/// meanwhile off the interface's thread, so that the window keeps drawing. A project put in place before then drops it.
void when_computed(const CommitContext& context, std::function<void()> work);

/// Whether nothing is being computed, waiting or asked for: every curve and warning is final, as an answer that reads
/// them needs.
bool curves_final(const project::Project& project, const engine::Engine& engine, const Editing& editing);

/// The one commit of each frame, after the windows and the assistant's requests have had their say: spreads edits along
/// crossover links, commits the reported edits once nothing holds them back, then runs what waited for a commit
/// (`when_computed`). Nothing else commits. Hands over what the project asks, its
/// recompute flags lowered, for the engine's step of the frame (`Engine::step`), whose work
/// `land_computed_work` then takes in.
[[nodiscard]] engine::StepAsk commit_frame(const CommitContext& context);

/// Takes in what the engine's step handed back: the curves of the angles, the Auto EQ's filters (an edit, committed
/// with the next commit), the rebuilt measurements, the recomputed drivers and the global FIR's delay that the new
/// totals found.
void land_computed_work(const CommitContext& context, project::ComputedWork work);

/// Whether every edit reported so far has been computed and taken by a commit: none is reported that the frame's commit
/// has not raised yet, no recompute is asked for or runs, and no undo step waits for the user to let go or for an Auto
/// EQ run. An assistant's tool waits for it before it replies.
bool edits_committed(const project::Project& project, const engine::Engine& engine, const Editing& editing,
                     const EditState& edits);

/// Whether every edit is committed and every curve is final.
bool edits_at_rest(const project::Project& project, const engine::Engine& engine, const Editing& editing,
                   const EditState& edits);

/// The same, with every save and reading of files ended.
bool at_rest(const KorvelApp& app);

} // namespace korvel::app
