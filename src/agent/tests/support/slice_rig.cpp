#include "agent/tests/support/slice_rig.h"

#include "agent/tools/arguments.h"
#include "app/commit.h"
#include "base/testing/wait_limit.h"
#include "project/repair.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvel::agent {
namespace {

/// The project as opening it leaves it.
project::Project repaired(project::Project project) {
    project::repair_project(project);
    return project;
}

} // namespace

SliceRig::SliceRig(project::Project opened) : HeadlessEngine(repaired(std::move(opened))) {
    settings.spectrum_points_idx = project::Settings{}.spectrum_points_idx;
    settle();
}

void SliceRig::open(project::Project opened) {
    project = repaired(std::move(opened));
    app::raise_installed_recompute(project);
    engine.project_replaced();
    settle();
}

Commits SliceRig::commits() {
    return {.report =
                [this](project::Change change) {
                    asked.emplace_back("report");
                    reported |= change;
                    raise(change);
                },
            .once_computed =
                [this] {
                    asked.emplace_back("once computed");
                    return !recompute_busy();
                },
            .curves_final =
                [this] {
                    asked.emplace_back("curves final");
                    return !recompute_busy() && engine.at_rest();
                },
            .unsaved_changes =
                [this] {
                    asked.emplace_back("unsaved changes");
                    return unsaved_changes;
                }};
}

// Time passes slowly enough for real workers to finish first, as it does for the assistant's pump.
Reply SliceRig::follow(ToolOutcome outcome) {
    const testing_support::WaitLimit limit(std::chrono::minutes(2));
    Instant started = clock.now();
    Duration step = job_start_time + std::chrono::milliseconds(1);
    for (;;) {
        if (Reply* reply = std::get_if<Reply>(&outcome.value))
            return std::move(*reply);
        if (const Question* question = std::get_if<Question>(&outcome.value))
            return fail("asked: {}", question->text);
        frame();
        std::optional<ToolOutcome> next = std::get<Follow>(outcome.value).poll(clock.now() - started);
        if (while_waiting)
            while_waiting();
        if (next) {
            outcome = std::move(*next);
            started = clock.now();
            continue;
        }
        if (limit.passed())
            throw std::runtime_error("the tool does not reply");
        clock.advance(std::exchange(step, std::chrono::milliseconds(1)));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

std::vector<std::string> SliceRig::toast_texts() const {
    std::vector<std::string> texts;
    for (const view::Toast& toast : toasts.list())
        texts.push_back(toast.text);
    return texts;
}

Result<Json> SliceRig::checked_arguments(const Tool& tool, std::string_view text) {
    return agent::checked_arguments(tool, json(text));
}

void report_unexpected_reply(std::string_view tool, std::string_view arguments, const std::string& what) {
    ADD_FAILURE() << tool << ' ' << arguments << " was " << what;
}

} // namespace korvel::agent
