#pragma once

#include "base/result.h"
#include "project/change.h"

#include <functional>

namespace korvel::app {
struct CommitContext;
}

namespace korvel::agent {

/// What only the code that assembles the application does with the edits and the project as a whole. A family of
/// tools that needs it finds it in its slice.
struct Commits {
    /// Reports what a tool has just changed, as a window reports its edit: the commit raises the recompute that it
    /// asks for, and takes the undo step.
    std::function<void(project::Change)> report;
    /// Whether every edit made so far has been computed off the interface's thread and committed by the frame, as
    /// `app::edits_committed`: a tool that waits for its change to take effect asks it in each frame, after the commit.
    std::function<bool()> committed;
    /// Whether every curve and warning is final, as `app::curves_final`.
    std::function<bool()> curves_final;
    /// Whether replacing the project could lose work, as `app::has_unsaved_changes`.
    std::function<bool()> unsaved_changes;
};

/// Saves at once what the application keeps between runs, the settings among it: only the code that assembles the
/// application holds all of that.
using StateSaving = std::function<Status()>;

/// What the commit does with the edits, bound to the members that it reads and changes, which outlive the functions.
Commits commits_of(const app::CommitContext& context);

} // namespace korvel::agent
