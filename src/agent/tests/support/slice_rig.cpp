#include "agent/tests/support/slice_rig.h"

#include "agent/tools/arguments.h"
#include "agent/tools/questions.h"
#include "base/tests/support/wait_limit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace korvel::agent {

Commits SliceRig::commits() {
    const Commits made = commits_of(commit_context());
    return {.report =
                [this, report = made.report](project::Change change) {
                    asked.emplace_back("report");
                    reported |= change;
                    report(change);
                },
            .committed =
                [this, committed = made.committed] {
                    asked.emplace_back("committed");
                    return committed();
                },
            .curves_final =
                [this, curves_final = made.curves_final] {
                    asked.emplace_back("curves final");
                    return curves_final();
                },
            .unsaved_changes =
                [this, unsaved_changes = made.unsaved_changes] {
                    asked.emplace_back("unsaved changes");
                    return unsaved_changes();
                }};
}

StateSaving SliceRig::save_state() {
    return [this] {
        return store.save(
            app::AppState{.settings = settings, .session = session, .windows = windows, .graph_state = graph_state});
    };
}

// Time passes slowly enough for real workers to finish first, as it does for the assistant's pump.
Reply SliceRig::follow(ToolOutcome outcome) {
    const testing_support::WaitLimit limit(std::chrono::minutes(2));
    Instant started = clock.now();
    Duration step = job_start_time + std::chrono::milliseconds(1);
    for (;;) {
        // The rest of the frame in which the tool was called or polled: the commit and the engine's step.
        frame();
        if (Reply* reply = std::get_if<Reply>(&outcome.value))
            return std::move(*reply);
        if (Question* question = std::get_if<Question>(&outcome.value)) {
            if (asked_)
                throw std::logic_error("a tool asked the user while an earlier question waited for the answer");
            asked_ = shown_to_user(std::move(*question), client);
            return fail("asked: {}", tr(asked_->text));
        }
        // What happens while the tool waits happens before the poll that may end its wait, as it would between two
        // frames of the program: an edit made here is one the job can be overtaken by, however quickly it ran.
        if (while_waiting)
            while_waiting();
        std::optional<ToolOutcome> next = [&] {
            const EnglishScope english;
            return std::get<Follow>(outcome.value).poll(clock.now() - started);
        }();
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

Reply SliceRig::answer(bool allowed) {
    if (!asked_)
        throw std::logic_error("no question is pending");
    Question question = *std::exchange(asked_, std::nullopt);
    return follow([&] {
        const EnglishScope english;
        return answered(std::move(question), allowed);
    }());
}

Result<Json> SliceRig::checked_arguments(const Tool& tool, std::string_view text) {
    return agent::checked_arguments(tool, json(text));
}

void report_unexpected_reply(std::string_view tool, std::string_view arguments, const std::string& what) {
    ADD_FAILURE() << tool << ' ' << arguments << " was " << what;
}

} // namespace korvel::agent
