#include "devices/rotation_table/grbl.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "devices/rotation_table/tests/support/table_reports.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;
using testing::GrblSimulator;
using testing::TableWatch;

std::unique_ptr<RotationTable> connect_to(const GrblSimulator& board) {
    return connect_grbl([path = board.path()](std::stop_token) { return open_serial_port(path, 115200); }, board.path(),
                        {});
}

TEST(GrblStatus, ReadsBothFormsOfAReport) {
    struct Case {
        std::string_view line;
        std::string_view state;
        std::optional<double> machine_x, work_x, offset_x;
    };
    for (const Case& each : {
             Case{"<Idle|MPos:12.500,0.000,0.000|FS:0,0|WCO:2.500,0.000,0.000>", "Idle", 12.5, {}, 2.5},
             Case{"<Run|WPos:-30.000,0.000,0.000|FS:360,0>", "Run", {}, -30.0, {}},
             Case{"<Hold:0|MPos:1.000,0.000,0.000|FS:0,0>", "Hold", 1.0, {}, {}},
             Case{"<Idle,MPos:5.000,0.000,0.000,WPos:3.000,0.000,0.000>", "Idle", 5.0, 3.0, {}},
         }) {
        const std::optional<GrblStatus> status = parse_grbl_status(each.line);
        ASSERT_TRUE(status) << each.line;
        EXPECT_EQ(status->state, each.state) << each.line;
        EXPECT_EQ(status->machine_x, each.machine_x) << each.line;
        EXPECT_EQ(status->work_x, each.work_x) << each.line;
        EXPECT_EQ(status->work_offset_x, each.offset_x) << each.line;
        EXPECT_EQ(status->state_code, each.state == "Hold" ? std::optional(0) : std::nullopt) << each.line;
    }
    EXPECT_FALSE(parse_grbl_status("ok"));
    EXPECT_FALSE(parse_grbl_status("<Idle"));
}

TEST(GrblStatus, MovesAtOneDecimalAndSixDegreesASecond) {
    EXPECT_EQ(grbl_move_line(30.0F), "G1X30.0F360");
    EXPECT_EQ(grbl_move_line(-12.34F), "G1X-12.3F360");
}

TEST(Grbl, TurnsToAnAngleAndReportsItsWay) {
    GrblSimulator board({.time_scale = 20.0});
    const std::unique_ptr<RotationTable> table = connect_to(board);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());

    table->send(SendLine{grbl_move_line(30.0F)});
    ASSERT_TRUE(watch.until([&] { return watch.moving; })) << "no move was reported";
    ASSERT_TRUE(watch.until([&] { return !watch.moving && watch.position_deg == 30.0F; }));
    EXPECT_EQ(board.targets(), std::vector<double>{30.0});
    EXPECT_EQ(board.lines().front(), "G90"); // Absolute positions, before any move.

    table->send(SendLine{"G92X0"});
    ASSERT_TRUE(watch.until([&] { return watch.position_deg == 0.0F; }));
    EXPECT_DOUBLE_EQ(board.position_deg(), 0.0);
}

TEST(Grbl, AStopAskedAsTheLinkClosesStillReachesTheBoard) {
    GrblSimulator board({.time_scale = 5.0, .acceleration_deg_s2 = 20.0});
    {
        const std::unique_ptr<RotationTable> table = connect_to(board);
        TableWatch watch(*table);
        ASSERT_TRUE(watch.until_ready());
        table->send(SendLine{grbl_move_line(90.0F)});
        ASSERT_TRUE(watch.until([&] { return board.position_deg() > 10.0; }));
        table->send(Halt{});
    } // Let go at once, as a quit or a disconnect does.
    // Held, then reset once the motor stood: no abort alarm, and the rest of the move dropped.
    EXPECT_EQ(board.realtime_commands(), "!\x18");
    EXPECT_FALSE(board.alarmed());
    EXPECT_FALSE(board.moving());
    EXPECT_LT(board.position_deg(), 90.0);
}

TEST(Grbl, AHaltWaitsForTheMotorToBrakeAtTheBoardsOwnAcceleration) {
    // At 1°/s² ($120) a table that turns at over 5.6°/s brakes for over 5.6 s: a reset before it stands would raise
    // GRBL's abort alarm and lose the position.
    GrblSimulator board({.acceleration_deg_s2 = 1.0});
    const std::unique_ptr<RotationTable> table = connect_to(board);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(SendLine{grbl_move_line(90.0F)});
    ASSERT_TRUE(watch.until([&] { return board.position_deg() > 16.0; }, 30s));
    table->send(Halt{});
    ASSERT_TRUE(watch.until([&] { return board.realtime_commands().contains('\x18'); }, 30s));
    EXPECT_FALSE(board.alarmed());
    // The position is read back once the board greeted again.
    ASSERT_TRUE(
        watch.until([&] { return !watch.moving && std::abs(watch.position_deg - board.position_deg()) < 2e-3; }));
    EXPECT_GT(board.position_deg(), 16.0 + 5.6 * 5.6 / 2.0);
    EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
}

TEST(Grbl, ABoardThatStoppedAnsweringRefusesTheNextMoveAtOnce) {
    GrblSimulator board({.time_scale = 20.0, .silent_at_deg = 20.0});
    const std::unique_ptr<RotationTable> table = connect_to(board);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(SendLine{grbl_move_line(60.0F)});
    ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }));
    EXPECT_FALSE(watch.moving);
    // Still silent: the next move is a fault too, rather than a wait for the move's whole deadline.
    table->send(SendLine{grbl_move_line(0.0F)});
    ASSERT_TRUE(watch.until([&] { return watch.faults.size() == 2; }, 2s));
    EXPECT_EQ(watch.faults.back().en, watch.faults.front().en);
    EXPECT_FALSE(watch.moving);
}

TEST(Grbl, UnlocksABoardThatStartsAlarmed) {
    GrblSimulator board({.time_scale = 20.0, .alarmed = true});
    const std::unique_ptr<RotationTable> table = connect_to(board);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(SendLine{grbl_move_line(-10.0F)});
    ASSERT_TRUE(watch.until([&] { return watch.position_deg == -10.0F && !watch.moving; }));
    EXPECT_EQ(board.lines().front(), "$X");
    EXPECT_TRUE(watch.notices.empty()) << watch.notices.front().en;
}

TEST(Grbl, APortWithoutGrblEndsTheConnectionWithItsReason) {
    GrblSimulator silent({.greets = false});
    const std::unique_ptr<RotationTable> table = connect_to(silent);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until([&] { return watch.closed.has_value(); }, 15s));
    EXPECT_FALSE(watch.ready);
    EXPECT_TRUE(watch.closed->en.starts_with("No GRBL controller answered on /dev/pts/")) << watch.closed->en;
}

TEST(Grbl, APortThatCannotBeOpenedEndsTheConnection) {
    const std::unique_ptr<RotationTable> table = connect_grbl(
        [](std::stop_token) { return open_serial_port("/dev/no-such-port", 115200); }, "/dev/no-such-port", {});
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until([&] { return watch.closed.has_value(); }));
    EXPECT_TRUE(watch.closed->en.starts_with("/dev/no-such-port could not be opened: ")) << watch.closed->en;
}

TEST(SerialPort, APortThatTheUserMayNotOpenNamesTheRuleAndTheGroup) {
    // The pseudo-terminal, closed to everyone; the administrator would open it anyway, so the check runs as nobody.
    const GrblSimulator board;
    ASSERT_EQ(::chmod(board.path().c_str(), 0), 0);
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && ::setuid(65534) != 0)
                std::_Exit(2);
            const PhraseResult<std::unique_ptr<ByteLink>> port = open_serial_port(board.path(), 115200);
            const bool told = !port && port.error().en.starts_with("Linux does not let Korvel open " + board.path()) &&
                              port.error().en.contains("\"Allow the controllers\"") &&
                              port.error().en.contains("dialout") &&
                              port.error().fr.contains("«\u00a0Autoriser les contrôleurs\u00a0»") &&
                              port.error().fr.contains("dialout");
            std::_Exit(told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace korvel::devices
