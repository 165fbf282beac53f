#pragma once

#include "base/channel.h"
#include "base/tests/support/test_clocks.h"
#include "engine/curve_set.h"
#include "engine/engine.h"
#include "project/change.h"

namespace korvel::engine::fixtures {

/// An engine with its project, driven frame by frame as the application does, on a clock that only jumps to deadlines.
/// The spectra are the shortest that the settings offer.
class HeadlessEngine {
    Channel<bool> wake_ups_;

public:
    explicit HeadlessEngine(project::Project opened);
    virtual ~HeadlessEngine() = default;

    /// One frame: the commit, then the engine's step. Jobs land only here, so they are held back for as long as it is
    /// not called.
    virtual void frame();

    /// Waits for a wake-up, or moves the clock on to the engine's deadline. Throws when neither is to come.
    void await_next_frame();

    /// Raises the recompute flags that a change asks for, as the application's commit does.
    void raise(project::Change change);

    /// Hands what the project asks over to the recompute, lowering its flags, as the application's commit does.
    RecomputeAsk hand_over();

    /// Whether a recompute is asked for, handed over or not, or in flight.
    bool recompute_busy() const;

    /// The engine's step, given what the project asks, its flags then lowered, and the project's landing of what it
    /// hands back, as the application's frame does after its commit. The Auto EQ's filters are an edit, which the next
    /// commit takes.
    void step(bool committed = false, bool edit_committed = false);

    /// Steps the engine, with no commit, until the recompute that the project asks for has landed.
    void recompute();

    /// Runs frames until the condition holds.
    void run_until(FunctionRef<bool()> condition);

    /// Runs frames until the engine rests.
    void settle();

    /// Changes the project as the user would, and settles.
    virtual void edit(FunctionRef<void(project::Project&)> change);

    const Totals& totals() const { return engine.totals(); }
    /// The curves of a display mode at the display angle of the settings, as the graphs gather them.
    CurveSet curve_set(project::DisplayMode mode) const {
        return build_curve_set(project, totals(), engine.directivity(), settings, mode);
    }

    ManualClock clock;
    project::Project project;
    project::Settings settings;
    std::vector<Phrase> warnings;      ///< The clipping warnings on show.
    OpenIirWindows iir_windows;        ///< Those that the frames tell the engine are open.
    bool sonogram_window_open = false; ///< Whether the frames tell the engine that the sonogram window is open.
    int commits = 0;                   ///< How often the edits were committed.
    int level_scale_changes = 0;       ///< How often a step told of another level scale.
    bool commit_pending = false;       ///< An edit came while the engine was busy.
    Engine engine;
};

} // namespace korvel::engine::fixtures
