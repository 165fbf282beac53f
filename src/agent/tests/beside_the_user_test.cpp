#include "agent/tests/support/assistant_app.h"
#include "app/history/undo.h"
#include "engine/tests/support/loudspeakers.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvel::agent {
namespace {

/// What the user does in the windows in one frame, while an assistant's change is computed.
enum class UserAt { Dragging, Typing, Nothing };

/// An assistant that changes the first driver's gain while the user edits the second one's in a window.
struct BesideTheUser : testing::TestWithParam<UserAt>, AssistantApp {
    BesideTheUser() {
        settings.auto_save_enabled = false;
        open(engine::fixtures::two_way());
        before = project;
    }

    /// A frame in which the user is at `at`, and sets the second driver's gain to `gain_db` if it is given.
    void user_frame(UserAt at, std::optional<double> gain_db = std::nullopt) {
        window_frame([&] {
            if (gain_db) {
                project.speakers[1].gain = *gain_db;
                editing.changed |= project::Change::Filters;
            }
            editing.pointer_busy = at == UserAt::Dragging;
            editing.text_editing = at == UserAt::Typing;
        });
        if (!reply)
            reply = replies->try_receive();
    }

    /// Frames while the user stays at `at`, without touching anything, until the assistant's change is computed and
    /// its reply could have come; no time passes meanwhile.
    void hold(UserAt at) {
        app::repeat_until([&] {
            user_frame(at);
            return !engine.recompute_busy();
        });
        for (int frame = 0; frame < 3; ++frame)
            user_frame(at);
    }

    void ask_for_the_change() { replies = ask("set_driver", R"({"driver":1,"gain_db":-4})"); }

    /// Frames with the user away until the assistant has replied.
    void until_replied() {
        app::repeat_until([&] {
            time.advance(std::chrono::milliseconds(10));
            user_frame(UserAt::Nothing);
            return reply.has_value();
        });
        ASSERT_TRUE(*reply) << reply->error();
        run_until_at_rest();
    }

    /// The assistant's change and the user's edit are one step, which one undo takes back whole.
    void expect_one_step_of_both(double user_gain_db) {
        EXPECT_EQ(project.speakers[0].gain, -4);
        EXPECT_EQ(project.speakers[1].gain, user_gain_db);
        EXPECT_EQ(history.undo_steps(), 1u);
        ASSERT_TRUE(app::apply_undo(history_context()));
        run_until_at_rest();
        EXPECT_EQ(project.speakers[0].gain, before.speakers[0].gain);
        EXPECT_EQ(project.speakers[1].gain, before.speakers[1].gain);
    }

    project::Project before;
    std::shared_ptr<Channel<Reply>> replies;
    std::optional<Reply> reply;
};

/// A drag under way, or a value being typed, when an assistant's change has been computed: no undo step is taken until
/// the user lets go or the typing has settled, and then the change and the user's edit are one step.
TEST_P(BesideTheUser, AChangeComputedMeanwhileTakesNoStepUntilTheUsersEditHasSettled) {
    const UserAt at = GetParam();
    ASSERT_EQ(history.undo_steps(), 0u);
    ask_for_the_change();
    for (const double gain_db : {-2.0, -12.0}) {
        user_frame(at, gain_db);
        hold(at);
        EXPECT_EQ(history.undo_steps(), 0u) << "the edit is half done, at " << gain_db << " dB";
        time.advance(app::edit_settling_time / 2);
    }
    time.advance(app::edit_settling_time);
    until_replied();
    expect_one_step_of_both(-12);
}

INSTANTIATE_TEST_SUITE_P(DraggingOrTyping, BesideTheUser, testing::Values(UserAt::Dragging, UserAt::Typing),
                         [](const testing::TestParamInfo<UserAt>& param) {
                             return param.param == UserAt::Dragging ? "Dragging" : "Typing";
                         });

} // namespace
} // namespace korvel::agent
