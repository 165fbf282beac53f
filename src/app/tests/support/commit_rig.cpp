#include "app/tests/support/commit_rig.h"

#include "app/lifecycle.h"
#include "project/computed_work.h"
#include "project/repair.h"

#include <stdexcept>

namespace korvel::app {
namespace {

/// The project as opening it leaves it.
project::Project repaired(project::Project project) {
    project::repair_project(project);
    return project;
}

} // namespace

CommitRig::CommitRig(project::Project opened) : HeadlessEngine(repaired(std::move(opened))) {
    settings.spectrum_points_idx = project::Settings{}.spectrum_points_idx;
    // Starting applies the settings' language, as the application's start does, so a test that left French behind
    // does not speak it in the next.
    apply_language_preference(settings);
    install();
}

void CommitRig::open(project::Project opened) {
    project = repaired(std::move(opened));
    engine.project_replaced();
    install();
}

// As opening does: the first commit is the opening's, which takes no undo step.
void CommitRig::install() {
    raise_installed_recompute(project);
    edits = {.suppress_modified_once = true, .drivers_as_they_came = true};
    file = {.views = analysis};
    reset_snapshots(history, project, analysis);
    run_until_at_rest();
}

void CommitRig::frame() {
    frames.next.reset();
    const CommitContext context = commit_context();
    const engine::StepAsk asked = commit_frame(context);
    land_computed_work(context, engine.step(asked));
}

void CommitRig::run_until_at_rest() {
    constexpr int most_frames = 1000;
    for (int frame_count = 0; frame_count < most_frames; ++frame_count) {
        frame();
        if (edits_at_rest(project, engine, editing, edits))
            return;
        // The window draws again once its curves have changed, or when the commit asks for a frame now, as for the
        // work that waits for it; an engine at rest wakes nobody.
        if (!engine.at_rest() && !(frames.next && *frames.next <= clock.now()))
            await_next_frame();
    }
    throw std::runtime_error("the edits never come to rest");
}

void CommitRig::edit(FunctionRef<void(project::Project&)> change) {
    change(project);
    project.need_update = true;
    run_until_at_rest();
}

CommitContext CommitRig::commit_context() {
    return {.project = project,
            .settings = settings,
            .engine = engine,
            .editing = editing,
            .edits = edits,
            .history = history,
            .analysis = analysis,
            .file = file,
            .toasts = toasts,
            .speaker_graphs = graph_state.speakers,
            .windows = windows,
            .frames = frames,
            .sonogram_window_open = analysis_windows.directivity.open};
}

DriverList CommitRig::driver_list() {
    return {.project = project,
            .windows = windows,
            .companions = companions,
            .engine = engine,
            .graphs = graphs,
            .drop_scan = [](std::size_t) {}};
}

HistoryContext CommitRig::history_context() {
    return {.drivers = driver_list(),
            .analysis = analysis,
            .analysis_windows = analysis_windows,
            .edits = edits,
            .editing = editing,
            .history = history};
}

std::vector<std::string> CommitRig::toast_texts() const {
    std::vector<std::string> texts;
    for (const view::Toast& toast : toasts.list())
        texts.push_back(toast.shown_text());
    return texts;
}

} // namespace korvel::app
