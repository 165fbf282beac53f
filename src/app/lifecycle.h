#pragma once

/// The life of the application. A front end builds a `KorvelApp`, starts it, and in each frame calls
///
///     begin_frame(app);
///     ... whatever edits the project ...
///     const engine::StepAsk asked = commit_frame(app.commit_context());    // "app/commit.h", the one commit
///     land_computed_work(app.commit_context(), app.engine.step(asked));
///     ... whatever waits for the edits to take effect, which commits nothing ...
///     end_frame(app);
///
/// again at `app.frames.next` or when woken, until `app.guard.exit_confirmed`; then on_exit().
#include "app/parts.h"
#include "base/language.h"
#include "base/result.h"

namespace korvel::app {

struct KorvelApp;

/// Restores the stored state, more warily after each failed start, and reopens the last project or the unsaved one.
void start(KorvelApp& app, unsigned failed_starts);

/// Collects what the workers have finished since the last frame.
void begin_frame(KorvelApp& app);

/// Saves the project and the state when they are due, and settles `frames.next`.
void end_frame(KorvelApp& app);

/// Fades out whatever plays. Saves what auto-save owes, or else an untitled project to the recovery file; then the
/// state. Fails when the work could not be saved, which the log says too: the program's exit status must then say so.
PhraseStatus on_exit(KorvelApp& app);

/// Makes the interface speak the language of the settings.
void apply_language_preference(const project::Settings& settings);

/// Puts every setting back to its default, empties the cache, drops the open project unsaved, and confirms the exit.
/// The reset settings are saved at once: a failure says why they are reset for this run only.
Status reset_application_settings(KorvelApp& app);

} // namespace korvel::app
