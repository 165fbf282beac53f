#include "agent/devices/tests/support/table_assistant.h"
#include "base/tests/support/wait_limit.h"

#include <gmock/gmock.h>

#include <functional>

// The assistant asks the user to allow a move, or a scan, only where the table would make it: by the rule that the
// Rotation Table tab asks, before the question and again after the user's yes, with the controller's reason in the
// reply. Every condition that a GRBL board or a Tic reports and keeps, on the simulators (a hold that Korvel did not
// ask for ends its move, which the driver drops once the motor stands: the table is moving until then).
namespace korvel::agent {
namespace {

using devices::testing::GrblSimulator;
using devices::testing::TicSimulator;
using namespace table_testing;
using namespace std::chrono_literals;
using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// Runs frames until the table would refuse a move, or ten seconds have passed.
bool until_barred(TableAssistant& assistant) {
    const testing_support::WaitLimit limit(10s);
    app::repeat_until([&] {
        assistant.frame();
        return app::rotation_table_move_bar(assistant.rotation_table) || limit.passed();
    });
    return app::rotation_table_move_bar(assistant.rotation_table).has_value();
}

/// What the reply must say of the table's refusal: its controller's words, or that its angle is unknown.
std::string expected_reason(const app::RotationTableState& table) {
    const std::optional<app::MoveBar> bar = app::rotation_table_move_bar(table);
    if (!bar)
        return "(the table takes moves)";
    return bar->cause == app::MoveBar::Cause::Condition ? bar->why.en : std::string(unknown_angle_text);
}

/// A move and a scan asked of a table that refuses moves: refused at once, with its reason, and the table given
/// nothing. The reason is the one the table has as the call is answered: a board that brakes behind its open door
/// may tell its standing still in between ("Door:2", then "Door:1").
void expect_refused_unasked(TableAssistant& assistant, const std::function<std::size_t()>& moves_given) {
    const std::size_t before = moves_given();
    for (const auto& [tool, arguments] :
         {std::pair{"move_turntable", R"({"angle": 30})"}, std::pair{"measure_turntable", R"({"driver": 1})"}}) {
        SCOPED_TRACE(tool);
        const std::string reason_before = expected_reason(assistant.rotation_table);
        const std::string reply = text_of(assistant.call(tool, arguments));
        const std::string reason_after = expected_reason(assistant.rotation_table);
        EXPECT_THAT(reply, Not(StartsWith("asked: ")));
        EXPECT_THAT(reply, AnyOf(HasSubstr(reason_before), HasSubstr(reason_after)));
        EXPECT_FALSE(assistant.pump.question());
    }
    assistant.let_reports_land();
    EXPECT_EQ(moves_given(), before);
}

struct GrblCondition {
    std::string_view name;
    GrblSimulator::Options board;
    /// Brings the board into its condition once connected.
    std::function<void(GrblSimulator&, TableAssistant&)> bring_about;
    std::string_view reason_has; ///< In the reply, as the board's state reads.
};

void send_line(TableAssistant& assistant, std::string line) {
    assistant.rotation_table.link->send(devices::SendLine{std::move(line)});
}

TEST(TurntableMoveBars, AGrblBoardThatWouldRefuseAMoveIsAskedNoneAndTheReplySaysWhy) {
    // As the Rotation Table tab sends it: a move that the assistant does not follow, and so never lets go of.
    const auto move_past_20 = [](GrblSimulator&, TableAssistant& assistant) {
        app::rotation_table_move_to(assistant.rotation_table, assistant.settings, 40.0F);
    };
    const GrblCondition conditions[] = {
        {"alarm after a limit switch", {.limit_switch_deg = 20.0}, move_past_20, "ALARM:1"},
        {"door opened on the way", {.door_at_deg = 20.0}, move_past_20, "safety door open"},
        {"door opened standing", {}, [](GrblSimulator& board, TableAssistant&) { board.open_door(); }, "door"},
        {"sleep", {}, [](GrblSimulator&, TableAssistant& assistant) { send_line(assistant, "$SLP"); }, "sleep"},
        {"check mode", {}, [](GrblSimulator&, TableAssistant& assistant) { send_line(assistant, "$C"); }, "check"},
        {"no answer", {.silent_at_deg = 20.0}, move_past_20, "answer"},
    };
    for (const GrblCondition& condition : conditions) {
        SCOPED_TRACE(condition.name);
        GrblOnItsPort grbl(condition.board);
        TableAssistant& assistant = grbl.assistant;
        if (condition.bring_about)
            condition.bring_about(grbl.board, assistant);
        ASSERT_TRUE(until_barred(assistant)) << "the board never reached its condition";
        EXPECT_THAT(expected_reason(assistant.rotation_table), HasSubstr(condition.reason_has));
        expect_refused_unasked(assistant, [&] { return grbl.board.targets().size(); });
    }
}

TEST(TurntableMoveBars, AGrblBoardWhoseDoorOpensWhileTheUserIsAskedIsNotMovedAfterTheYes) {
    GrblOnItsPort grbl({});
    TableAssistant& assistant = grbl.assistant;
    ASSERT_THAT(text_of(assistant.call("move_turntable", R"({"angle": 30})")), StartsWith("asked: "));
    grbl.board.open_door();
    ASSERT_TRUE(until_barred(assistant));
    const std::string reply = text_of(assistant.allow());
    EXPECT_THAT(reply, HasSubstr("The controller takes no move now: safety door open"));
    EXPECT_THAT(reply, Not(HasSubstr("stopped on a fault")));
    EXPECT_TRUE(grbl.board.targets().empty());
}

TEST(TurntableMoveBars, ATicThatWouldRefuseAMoveIsAskedNoneButOneInSafeStartIsAsked) {
    struct Condition {
        std::string_view name;
        std::function<void(TicSimulator&)> bring_about;
        std::string_view reason_has;
    };
    const Condition conditions[] = {
        {"an error", [](TicSimulator& tic) { tic.raise_error(devices::tic::Error::KillSwitchActive); },
         "errors: kill switch active"},
        {"its angle lost", [](TicSimulator& tic) { tic.start_homing_elsewhere(); }, unknown_angle_text},
    };
    for (const Condition& condition : conditions) {
        SCOPED_TRACE(condition.name);
        TicOnItsUsb connected({.steps_per_s = 3000.0});
        TableAssistant& assistant = connected.assistant;
        // A first move leaves the Tic's safe start, which bars nothing.
        EXPECT_EQ(text_of(assistant.move(1.0)), "The turntable is at +1.0°.");
        condition.bring_about(connected.tic);
        ASSERT_TRUE(until_barred(assistant));
        EXPECT_THAT(expected_reason(assistant.rotation_table), HasSubstr(condition.reason_has));
        expect_refused_unasked(assistant, [&] { return connected.tic.targets().size(); });
    }
    // Its error gone, it stands in safe start, which the next move leaves: that move is asked.
    TicOnItsUsb connected({.steps_per_s = 3000.0});
    TableAssistant& assistant = connected.assistant;
    EXPECT_EQ(text_of(assistant.move(1.0)), "The turntable is at +1.0°.");
    connected.tic.raise_error(devices::tic::Error::KillSwitchActive);
    ASSERT_TRUE(until_barred(assistant));
    connected.tic.clear_error(devices::tic::Error::KillSwitchActive);
    const testing_support::WaitLimit limit(10s);
    app::repeat_until([&] {
        assistant.frame();
        return assistant.rotation_table.condition.en.find("safe start") != std::string::npos || limit.passed();
    });
    ASSERT_THAT(assistant.rotation_table.condition.en, HasSubstr("safe start"));
    EXPECT_THAT(text_of(assistant.call("move_turntable", R"({"angle": 0})")), StartsWith("asked: "));
    EXPECT_EQ(text_of(assistant.allow()), "The turntable is at +0.0°.");
}

} // namespace
} // namespace korvel::agent
