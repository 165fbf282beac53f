#include "engine/tests/support/headless_engine.h"
#include "base/tests/support/wait_limit.h"
#include "project/computed_work.h"

#include <stdexcept>
#include <utility>

namespace korvel::engine::fixtures {

HeadlessEngine::HeadlessEngine(project::Project opened)
    : project(std::move(opened)),
      engine(project, settings,
             {clock, [this] { wake_ups_.send(true); }, [this](const auto& texts) { warnings = texts; }}) {
    settings.spectrum_points_idx = 0;
    project.need_update = true;
}

void HeadlessEngine::frame() {
    wake_ups_.drain();
    const bool edited = project.need_update;
    if (recompute_busy() || !engine.auto_eq().idle()) {
        commit_pending |= edited;
        return step();
    }
    const bool edit_committed = edited || std::exchange(commit_pending, false);
    commits += edit_committed ? 1 : 0;
    step(true, edit_committed);
}

void HeadlessEngine::step(bool committed, bool edit_committed) {
    project::ComputedWork work = engine.step({.recompute = hand_over(),
                                              .iir_windows = iir_windows,
                                              .committed = committed,
                                              .user_edit_committed = edit_committed,
                                              .sonogram_window_open = sonogram_window_open});
    level_scale_changes += work.level_scale_changed ? 1 : 0;
    const project::WorkLanded landed = project::land_computed_work(project, std::move(work));
    commit_pending |= project::needs_recompute(landed.auto_eq);
}

void HeadlessEngine::raise(project::Change change) {
    project.need_update |= project::has_any(change, project::edited_parts);
    project.need_refresh |= project::has_any(change, project::Change::Refresh);
    project.need_rebuild |= project::needs_rebuild(change);
}

RecomputeAsk HeadlessEngine::hand_over() {
    const bool edited = std::exchange(project.need_update, false);
    return {.drivers = std::exchange(project.need_refresh, false) || edited,
            .rebuild = std::exchange(project.need_rebuild, false)};
}

bool HeadlessEngine::recompute_busy() const {
    return project.need_update || project.need_refresh || project.need_rebuild || engine.recompute_busy();
}

void HeadlessEngine::recompute() {
    step();
    while (engine.recompute_busy()) {
        await_next_frame();
        step();
    }
}

void HeadlessEngine::await_next_frame() {
    if (const std::optional<Instant> deadline = engine.next_deadline(); deadline && engine.auto_eq().running.empty()) {
        clock.advance(std::max(*deadline - clock.now(), Duration()));
        return;
    }
    // The work may take long on a busy machine and under the sanitizer: only an engine that never asks runs it out.
    const testing_support::WaitLimit limit(std::chrono::minutes(2));
    while (!wake_ups_.receive_for(std::chrono::seconds(1)))
        if (limit.passed())
            throw std::runtime_error("the engine has work to do, but asked for no frame");
}

void HeadlessEngine::run_until(FunctionRef<bool()> condition) {
    constexpr int most_frames = 1000;
    for (int frames = 0; frames < most_frames; ++frames) {
        frame();
        if (condition())
            return;
        await_next_frame();
    }
    throw std::runtime_error("the engine goes on and on");
}

void HeadlessEngine::settle() {
    run_until([&] { return !recompute_busy() && engine.at_rest(); });
}

void HeadlessEngine::edit(FunctionRef<void(project::Project&)> change) {
    change(project);
    project.need_update = true;
    settle();
}

} // namespace korvel::engine::fixtures
