#include "agent/tests/support/slice_rig.h"
#include "agent/tools/change.h"
#include "engine/jobs/driver_recompute.h"
#include "engine/tests/support/loudspeakers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

/// A tool's change that it tells the user nothing of: the curves that depend on it are computed all the same.
namespace korvel::agent {
namespace {

using project::Change;

struct Finished {
    Reply reply;
    bool computed_when_answered = false;
};

/// Changes the woofer's gain as a tool whose answer says nothing of it, and reports `changed`.
Finished finish_silently(SliceRig& rig, Change changed) {
    rig.project.speakers[0].gain = -6.0;
    const std::optional<std::filesystem::path> no_file;
    const ChangeSlice slice{rig.project, rig.engine, rig.toasts, no_file, rig.commits()};
    Finished finished;
    finished.reply = rig.follow(finish_assistant_change(slice, "Claude", {}, changed, [&]() -> Reply {
        const engine::TotalsSettings settings = engine::recompute_settings(rig.project, rig.settings);
        finished.computed_when_answered = engine::drivers_needing_recompute(rig.project, settings).empty();
        return Reply("answered");
    }));
    return finished;
}

TEST(FinishAssistantChange, AChangeWithNothingToTellIsComputedBeforeTheAnswerReadsIt) {
    SliceRig rig(engine::fixtures::two_way());
    const Finished finished = finish_silently(rig, Change::Filters);
    ASSERT_TRUE(finished.reply) << finished.reply.error();
    EXPECT_TRUE(finished.computed_when_answered);
    EXPECT_EQ(rig.reported, Change::Filters);
    EXPECT_TRUE(rig.toasts.list().empty()) << "the user is told of nothing";
}

TEST(FinishAssistantChange, NothingChangedIsAnsweredAtOnce) {
    SliceRig rig(engine::fixtures::two_way());
    const Finished finished = finish_silently(rig, Change::None);
    ASSERT_TRUE(finished.reply);
    EXPECT_FALSE(finished.computed_when_answered) << "the gain was changed behind the tool's back";
    EXPECT_EQ(rig.reported, Change::None);
    EXPECT_TRUE(rig.asked.empty());
}

} // namespace
} // namespace korvel::agent
