#include "devices/rotation_table/grbl.h"
#include "devices/rotation_table/grbl_codes.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "devices/rotation_table/tests/support/table_reports.h"

#include "base/format.h"
#include "base/tests/support/wait_limit.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <random>
#include <ranges>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;
using testing::GrblSimulator;
using testing::TableTime;
using testing::TableWatch;

/// Connected on the machine's clock, or on the clock of `time`, which the board then runs on too.
std::unique_ptr<RotationTable> connect_to(const GrblSimulator& board, TableTime* time = nullptr) {
    return connect_grbl([path = board.path()](std::stop_token) { return open_serial_port(path, 115200); }, board.path(),
                        time ? time->reports.wake_up() : WakeUp{}, time ? time->clock : real_clock());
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

TEST(GrblCodes, EveryCodeOfGrblsListIsNamedAndAnotherByItsNumber) {
    // GRBL 1.1's interface document lists the errors 1 to 17 and 20 to 38, and the alarms 1 to 9.
    std::vector<int> listed_errors(17);
    std::iota(listed_errors.begin(), listed_errors.end(), 1);
    for (int code = 20; code <= 38; ++code)
        listed_errors.push_back(code);
    for (const int code : listed_errors) {
        const std::string line = sformat("error:{}", code);
        const Phrase text = grbl_error_text(line, "G1X10.0F360");
        EXPECT_TRUE(text.en.starts_with(sformat("GRBL refused \"G1X10.0F360\" ({}): ", line))) << text.en;
        EXPECT_TRUE(text.fr.starts_with(sformat("GRBL a refusé «\u00a0G1X10.0F360\u00a0» ({})\u00a0: ", line)))
            << text.fr;
    }
    for (int code = 1; code <= 9; ++code) {
        const std::string line = sformat("ALARM:{}", code);
        EXPECT_NE(grbl_alarm_meaning(line).en, grbl_alarm_meaning("ALARM:99").en) << line;
    }
    for (const std::string_view unlisted : {"error:18", "error:99", "error:"})
        EXPECT_EQ(grbl_error_text(unlisted, "$$").en, sformat("GRBL refused \"$$\" ({}).", unlisted));
}

/// A terminal on the simulated board's port, reading its answers line by line.
class BoardTerminal {
public:
    explicit BoardTerminal(const GrblSimulator& board) : link_(open_serial_port(board.path(), 115200)) {}

    bool opened() const { return link_.has_value(); }
    void send(std::string_view bytes) { ASSERT_TRUE((*link_)->write(bytes)); }

    /// The next line it answers within the time-out, or none.
    std::optional<std::string> next_line(std::chrono::milliseconds timeout = 2000ms) {
        for (const testing_support::WaitLimit limit(timeout); lines_.empty() && !limit.passed();) {
            const Result<std::string> bytes = (*link_)->read(10ms);
            if (!bytes)
                return std::nullopt;
            for (std::string& line : reader_.add(*bytes))
                lines_.push_back(std::move(line));
        }
        if (lines_.empty())
            return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

    /// The lines up to the first that starts so, which it returns.
    std::optional<std::string> until(std::string_view start, std::chrono::milliseconds timeout = 2000ms) {
        for (const testing_support::WaitLimit limit(timeout); !limit.passed();)
            if (std::optional<std::string> line = next_line(timeout); !line || line->starts_with(start))
                return line;
        return std::nullopt;
    }

    /// Its status report.
    std::string status() {
        send("?");
        return until("<").value_or("");
    }

private:
    PhraseResult<std::unique_ptr<ByteLink>> link_;
    LineReader reader_;
    std::deque<std::string> lines_;
};

/// Polls the board's state until it is one of these, and returns the states it went through.
std::vector<std::string> states_until(BoardTerminal& terminal, const std::vector<std::string>& ends,
                                      Duration timeout = 20s) {
    std::vector<std::string> states;
    for (const testing_support::WaitLimit limit(timeout); !limit.passed(); std::this_thread::sleep_for(20ms)) {
        const std::string status = terminal.status();
        const std::string state = status.substr(1, status.find('|') - 1);
        if (states.empty() || states.back() != state)
            states.push_back(state);
        if (std::ranges::find(ends, state) != ends.end())
            break;
    }
    return states;
}

TEST(GrblBoard, QueuesEachMoveAndAnswersOnceItIsQueuedNotMade) {
    GrblSimulator board({.time_scale = 20.0});
    BoardTerminal terminal(board);
    ASSERT_TRUE(terminal.opened());
    ASSERT_TRUE(terminal.until("Grbl 1.1"));
    // Two moves sent at once: both are answered while the first is still under way, and the second waits for it.
    terminal.send("G1X30F720\nG1X10\n");
    EXPECT_EQ(terminal.next_line(), "ok");
    EXPECT_EQ(terminal.next_line(), "ok");
    EXPECT_TRUE(board.moving());
    EXPECT_EQ(board.targets(), (std::vector<double>{30.0, 10.0}));
    double furthest = 0.0;
    for (const testing_support::WaitLimit limit(20s); !limit.passed() && terminal.status().starts_with("<Run");)
        furthest = std::max(furthest, board.position_deg());
    EXPECT_DOUBLE_EQ(furthest, 30.0) << "the second move replaced the first";
    EXPECT_DOUBLE_EQ(board.position_deg(), 10.0);
    // A G92 waits until the moves before it are made, and answers then.
    terminal.send("G1X20\nG92X0\n");
    EXPECT_EQ(terminal.next_line(), "ok");
    EXPECT_EQ(terminal.next_line(10s), "ok");
    EXPECT_DOUBLE_EQ(board.machine_deg(), 20.0);
    EXPECT_DOUBLE_EQ(board.position_deg(), 0.0);
}

TEST(GrblBoard, AFeedHoldKeepsTheQueueAndASoftResetDropsItWithTheG92Offset) {
    GrblSimulator board({.time_scale = 5.0, .acceleration_deg_s2 = 20.0});
    BoardTerminal terminal(board);
    ASSERT_TRUE(terminal.opened());
    ASSERT_TRUE(terminal.until("Grbl 1.1"));
    terminal.send("G92X5\nG1X40F720\nG1X80\n");
    for (int answer = 0; answer < 3; ++answer)
        ASSERT_EQ(terminal.next_line(), "ok");
    for (const testing_support::WaitLimit limit(20s); board.position_deg() < 10.0 && !limit.passed();)
        std::this_thread::sleep_for(5ms);
    // A hold brakes ("Hold:1") to a stop that it keeps ("Hold:0"); a cycle start goes on through the queue.
    terminal.send("!");
    EXPECT_EQ(states_until(terminal, {"Hold:0"}), (std::vector<std::string>{"Hold:1", "Hold:0"}));
    const double held_at = board.position_deg();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(board.position_deg(), held_at);
    terminal.send("~");
    EXPECT_TRUE(terminal.status().starts_with("<Run|"));
    for (const testing_support::WaitLimit limit(20s); board.position_deg() < 45.0 && !limit.passed();)
        std::this_thread::sleep_for(5ms);
    // Held on the second move and reset: no abort, the rest of the move dropped, and the G92 offset lost.
    terminal.send("!");
    ASSERT_EQ(states_until(terminal, {"Hold:0"}).back(), "Hold:0");
    const double machine_at = board.machine_deg();
    terminal.send("\x18");
    EXPECT_TRUE(terminal.until("Grbl 1.1"));
    const std::string status = terminal.status();
    EXPECT_TRUE(status.starts_with("<Idle|")) << status;
    EXPECT_TRUE(status.contains("WCO:0.000,")) << status;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(board.machine_deg(), machine_at);
    EXPECT_FALSE(board.alarmed());
}

TEST(GrblBoard, AJogCancelBrakesTheJogAndDropsTheJogsQueuedBehindIt) {
    GrblSimulator board({.time_scale = 5.0, .acceleration_deg_s2 = 20.0});
    BoardTerminal terminal(board);
    ASSERT_TRUE(terminal.opened());
    ASSERT_TRUE(terminal.until("Grbl 1.1"));
    terminal.send("$J=G90X40F720\n$J=G90X80F720\n");
    ASSERT_EQ(terminal.next_line(), "ok");
    ASSERT_EQ(terminal.next_line(), "ok");
    for (const testing_support::WaitLimit limit(20s); board.position_deg() < 5.0 && !limit.passed();)
        std::this_thread::sleep_for(5ms);
    terminal.send("\x85");
    EXPECT_EQ(states_until(terminal, {"Idle"}), (std::vector<std::string>{"Jog", "Idle"}));
    EXPECT_LT(board.position_deg(), 40.0);
    EXPECT_FALSE(board.moving());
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
    // Held, then reset once the motor stood: no abort alarm, and the rest of the move dropped. The reset was written
    // before the link closed; on a busy machine the board reads it a little later.
    for (const testing_support::WaitLimit limit(10s); !board.realtime_commands().contains('\x18') && !limit.passed();)
        std::this_thread::sleep_for(10ms);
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

struct GrblStandstillCase {
    std::string_view name;
    GrblSimulator::Options board;
    std::string_view fault_has;
    std::string_view condition; ///< As the status says it once the fault came.
    bool angle_known;
    std::function<void(GrblSimulator&)> afterwards; ///< What the user does at the board once Korvel gave up.
};

/// Waits until the board has taken the buttons pressed, and then moved on for half a second of its own time, however
/// busy the machine.
::testing::AssertionResult board_went_on(TableWatch& watch, const GrblSimulator& board, const Clock& clock) {
    if (!watch.until([&] { return !board.button_pending(); }))
        return ::testing::AssertionFailure() << "the board never took its button";
    const Instant until = clock.now() + 500ms;
    if (!watch.until([&] { return board.moved_on_at() >= until; }))
        return ::testing::AssertionFailure() << "the board's time stood";
    return ::testing::AssertionSuccess();
}

TEST(Grbl, AMoveThatTheBoardDoesNotMakeEndsAtOnceAndStaysOffTheBoard) {
    const GrblStandstillCase cases[] = {
        // GRBL 1.1 greets on every start: the second banner drops the move that the first one's "ok" would answer.
        {"a board reset mid-move", {.restart_at_deg = 20.0}, "started again (it greeted unasked)", "", false, {}},
        {"feed hold, then cycle start",
         {.hold_at_deg = 20.0},
         "holds its move (feed hold, Hold:",
         "",
         true,
         [](GrblSimulator& board) { board.press_cycle_start(); }},
        {"safety door, closed again, then cycle start",
         {.door_at_deg = 20.0},
         "The safety door of the GRBL controller on ",
         "safety door open (Door:1: the machine stopped, and the door is ajar)",
         true,
         [](GrblSimulator& board) {
             board.close_door();
             board.press_cycle_start();
         }},
        // Its steps lost as the motor stopped dead; it answers nothing until reset, which is no silence.
        {"limit switch",
         {.limit_switch_deg = 20.0},
         "raised ALARM:1",
         "alarm (ALARM:1: a limit switch was hit (hard limit): the motor stopped at once and its position is likely "
         "lost. Free the switch by hand)",
         false,
         {}},
    };
    for (const GrblStandstillCase& each : cases) {
        SCOPED_TRACE(each.name);
        TableTime time;
        GrblSimulator::Options options = each.board;
        options.time_scale = 10.0;
        options.clock = &time.clock;
        GrblSimulator board(options);
        const std::unique_ptr<RotationTable> table = connect_to(board, &time);
        TableWatch watch(*table, &time.reports);
        ASSERT_TRUE(watch.until_ready());
        const Instant asked = time.clock.now();
        table->send(SendLine{grbl_move_line(40.0F)});
        ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }, 20s));
        EXPECT_THAT(watch.faults.front().en, ::testing::HasSubstr(std::string(each.fault_has)));
        // Told within 2 s of the board's fault, in the time of Korvel's worker.
        ASSERT_TRUE(board.event_at());
        EXPECT_LE(*board.event_at(), watch.fault_at(0));
        EXPECT_LT(watch.fault_at(0) - *board.event_at(), 2s);
        EXPECT_LT(watch.fault_at(0) - asked, 10s);
        ASSERT_TRUE(watch.until([&] { return !watch.moving && !board.moving(); }));
        EXPECT_EQ(watch.position_known, each.angle_known);
        if (each.angle_known) {
            ASSERT_TRUE(watch.until([&] { return std::abs(watch.position_deg - board.position_deg()) < 2e-3; }));
        }
        if (!each.condition.empty()) {
            ASSERT_TRUE(watch.until([&] { return watch.condition_text == each.condition; })) << watch.condition_text;
            // Still so once the board would have missed ten status polls.
            (void)watch.until([] { return false; }, 2500ms);
            EXPECT_EQ(watch.condition_text, each.condition);
            EXPECT_EQ(watch.faults.size(), 1U) << watch.faults.back().en;
        }
        // While the board still cannot turn the table, a move is refused at once, and said not to be under way.
        if (!each.condition.empty()) {
            const std::size_t reports = watch.all.size();
            table->send(SendLine{grbl_move_line(0.0F)});
            ASSERT_TRUE(watch.until([&] { return watch.faults.size() == 2; }, 2s));
            EXPECT_TRUE(std::ranges::any_of(watch.all | std::views::drop(reports), [](const TableReport& report) {
                const auto* moving = std::get_if<Moving>(&report);
                return moving && !moving->moving;
            }));
        }
        // Nothing turns the table once Korvel has let go of the move.
        const double stood_deg = board.position_deg();
        if (each.afterwards) {
            each.afterwards(board);
            ASSERT_TRUE(board_went_on(watch, board, time.clock));
            EXPECT_FALSE(board.moving());
            EXPECT_NEAR(board.position_deg(), stood_deg, 1e-9);
        }
        EXPECT_LT(board.position_deg(), 40.0);
    }
}

/// How a move of Korvel's from 0° to 40° comes to be let go of, and the state of the board's list that it is in then.
struct GrblLetGo {
    std::string_view name;
    GrblSimulator::Options board;
    std::vector<std::string> before; ///< Lines sent before the move.
    bool halt_at_20 = false;         ///< Korvel's own stop, as the table passes 20°.
    bool jog = false;                ///< The move is a jog.
    bool close_door_on_fault = false;
};

/// What a busy machine may do to Korvel's worker while it lets go of a move, and what the user may do meanwhile.
struct GrblLetGoRace {
    std::string_view name;
    bool worker_held;        ///< The worker is held for a tenth of a second of the board's time after each report.
    bool cycle_start_during; ///< Cycle start is pressed after each of the worker's reports.
};

TEST(Grbl, NothingTurnsTheTableOnceKorvelLetGoOfAMoveWhateverTheBoardsStateAndTheUsersButtons) {
    constexpr double slow_deg_s2 = 2.0; // Brakes from 6°/s in 3 s: its "Hold:1" and "Door:2" are seen.
    const GrblLetGo let_goes[] = {
        {"Run, stopped by Korvel", {}, {}, true},
        {"Jog, stopped by Korvel", {}, {}, true, true},
        {"Hold:1, its hold button", {.acceleration_deg_s2 = slow_deg_s2, .hold_at_deg = 20.0}},
        {"Hold:0, its hold button", {.hold_at_deg = 20.0}},
        {"Door:2, its door opened", {.acceleration_deg_s2 = slow_deg_s2, .door_at_deg = 20.0}},
        {"Door:1, its door opened", {.door_at_deg = 20.0}},
        {"Door:0, its door opened and closed",
         {.acceleration_deg_s2 = slow_deg_s2, .door_at_deg = 20.0},
         {},
         false,
         false,
         true},
        {"Alarm, a limit switch", {.limit_switch_deg = 20.0}},
        {"Home, its homing cycle", {.home_at_deg = 20.0}},
        {"Idle, the move made", {}},
        {"Check, $C", {}, {"$C"}},
        {"Sleep, $SLP", {}, {"$SLP"}},
    };
    const GrblLetGoRace races[] = {
        {"alone", false, false},
        {"worker held", true, false},
        {"cycle start during the let-go", false, true},
        {"both", true, true},
    };
    for (const GrblLetGo& let_go : let_goes)
        for (const GrblLetGoRace& race : races) {
            // Without a hold to let go of, there is no let-go to race.
            const bool held = let_go.halt_at_20 || let_go.board.hold_at_deg || let_go.board.door_at_deg;
            if (!held && (race.worker_held || race.cycle_start_during))
                continue;
            SCOPED_TRACE(sformat("{}, {}", let_go.name, race.name));
            TableTime time;
            GrblSimulator::Options options = let_go.board;
            options.time_scale = 10.0;
            options.clock = &time.clock;
            GrblSimulator board(options);
            std::atomic<bool> racing = false;
            WakeUp stamp = time.reports.wake_up();
            WakeUp wake_up = [&, race] {
                stamp();
                if (!racing)
                    return;
                if (race.cycle_start_during)
                    board.press_cycle_start();
                for (int slice = 0; race.worker_held && slice < 5; ++slice) {
                    std::this_thread::sleep_for(2ms);
                    time.clock.waited(20ms);
                }
            };
            const std::unique_ptr<RotationTable> table =
                connect_grbl([path = board.path()](std::stop_token) { return open_serial_port(path, 115200); },
                             board.path(), wake_up, time.clock);
            TableWatch watch(*table, &time.reports);
            ASSERT_TRUE(watch.until_ready());
            for (const std::string& line : let_go.before)
                table->send(SendLine{line});
            if (!let_go.before.empty()) {
                ASSERT_TRUE(watch.until([&] { return !watch.condition_text.empty(); }));
            }
            table->send(SendLine{let_go.jog ? "$J=G90X40F360" : grbl_move_line(40.0F)});
            if (let_go.halt_at_20) {
                ASSERT_TRUE(watch.until([&] { return board.position_deg() >= 20.0; }, 20s));
                racing = true;
                table->send(Halt{});
            } else {
                ASSERT_TRUE(watch.until(
                    [&] { return !watch.faults.empty() || (!watch.moving && watch.position_deg == 40.0F); }, 20s));
                racing = held;
                if (let_go.close_door_on_fault)
                    board.close_door();
            }
            // Korvel let go: it tells the table standing, and the board stands.
            ASSERT_TRUE(watch.until([&] { return !watch.moving && !board.moving() && !board.button_pending(); }, 20s));
            racing = false;
            const double stood_deg = board.position_deg();
            const double stood_machine_deg = board.machine_deg();
            if (watch.position_known) {
                ASSERT_TRUE(watch.until([&] { return std::abs(watch.position_deg - board.position_deg()) < 2e-3; }));
            }
            EXPECT_LE(stood_deg, 40.0);
            // The user's buttons at the board: cycle start, reset, the door opened, closed and a cycle start.
            const std::function<void()> buttons[] = {
                [&] { board.press_cycle_start(); },
                [&] { board.press_reset(); },
                [&] {
                    board.open_door();
                    board.close_door();
                    board.press_cycle_start();
                },
            };
            for (const auto& press : buttons) {
                press();
                ASSERT_TRUE(board_went_on(watch, board, time.clock));
                EXPECT_FALSE(board.moving());
                // A reset gives up the G92 offset: the motor's own count tells whether the table turned.
                EXPECT_NEAR(board.machine_deg(), stood_machine_deg, 1e-9);
            }
        }
}

/// What may happen to a board on its way from 0° to 40°, at an angle drawn at random.
struct GrblMishap {
    std::string_view name;
    std::function<void(GrblSimulator::Options&, double)> inject;
    std::string_view fault_has; ///< Empty: the move ends at its target.
    bool angle_told;            ///< Once it stands the board says it again; otherwise it is unknown.
};

TEST(GrblSpeeds, EveryMoveEndsAtItsTargetAndEveryMishapIsNamedWithTheAngleTrueOrUnknown) {
    const GrblMishap mishaps[] = {
        {"nothing", [](GrblSimulator::Options&, double) {}, "", true},
        {"feed hold", [](GrblSimulator::Options& o, double at) { o.hold_at_deg = at; }, "holds its move (feed hold",
         true},
        {"safety door", [](GrblSimulator::Options& o, double at) { o.door_at_deg = at; }, "safety door", true},
        {"silent", [](GrblSimulator::Options& o, double at) { o.silent_at_deg = at; }, "does not answer", false},
        {"cable out", [](GrblSimulator::Options& o, double at) { o.unplugged_at_deg = at; }, "was lost", false},
        {"homing started elsewhere", [](GrblSimulator::Options& o, double at) { o.home_at_deg = at; },
         "started its homing cycle (Home)", false},
        {"limit switch", [](GrblSimulator::Options& o, double at) { o.limit_switch_deg = at; }, "ALARM:1", false},
        {"started again", [](GrblSimulator::Options& o, double at) { o.restart_at_deg = at; }, "started again", false},
    };
    std::mt19937 random(67);
    // Its own "$110": 2, 6 and 12° a second, of which its moves take at most the 6° of their feed.
    for (const double rate_deg_min : {120.0, 360.0, 720.0})
        for (const GrblMishap& mishap : mishaps) {
            const double at_deg = std::uniform_real_distribution<double>(5.0, 35.0)(random);
            SCOPED_TRACE(sformat("$110={}, {} at {:.1}°", rate_deg_min, mishap.name, at_deg));
            TableTime time;
            GrblSimulator::Options options{.time_scale = 20.0, .clock = &time.clock, .max_rate_deg_min = rate_deg_min};
            mishap.inject(options, at_deg);
            GrblSimulator board(options);
            const std::unique_ptr<RotationTable> table = connect_to(board, &time);
            TableWatch watch(*table, &time.reports);
            ASSERT_TRUE(watch.until_ready());
            table->send(SendLine{grbl_move_line(40.0F)});
            ASSERT_TRUE(watch.until([&] { return watch.moving || !watch.faults.empty(); }));
            ASSERT_TRUE(watch.until(
                [&] { return (!watch.moving && watch.position_deg == 40.0F) || !watch.faults.empty() || watch.closed; },
                30s));
            if (mishap.fault_has.empty()) {
                EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
                EXPECT_NEAR(board.position_deg(), 40.0, 1e-9);
                continue;
            }
            ASSERT_FALSE(watch.faults.empty());
            EXPECT_THAT(watch.faults.front().en, ::testing::HasSubstr(std::string(mishap.fault_has)));
            ASSERT_TRUE(board.event_at());
            EXPECT_LE(*board.event_at(), watch.fault_at(0));
            EXPECT_LT(watch.fault_at(0) - *board.event_at(), 2s);
            // Until the board says where it stands, Korvel says nothing of it. A held board goes on answering while it
            // brakes, and its status may already have told where it is by now.
            if (!mishap.angle_told) {
                EXPECT_FALSE(watch.position_known && watch.moving);
            }
            if (mishap.angle_told) {
                ASSERT_TRUE(watch.until([&] {
                    return watch.position_known && !watch.moving && !board.moving() &&
                           std::abs(watch.position_deg - board.position_deg()) <= 0.1;
                }));
            } else {
                (void)watch.until([] { return false; }, 500ms);
                EXPECT_FALSE(watch.position_known)
                    << "told at " << watch.position_deg << "°, standing at " << board.position_deg() << "°";
            }
        }
}

/// Whether every angle told after the report of this rank lies within 0.1° of where the board stands now.
::testing::AssertionResult told_only_where_it_stands(const TableWatch& watch, std::size_t from_report,
                                                     const GrblSimulator& board) {
    for (std::size_t rank = from_report; rank < watch.all.size(); ++rank)
        if (const auto* told = std::get_if<Position>(&watch.all[rank]);
            told && std::abs(told->angle_deg - board.position_deg()) > 0.1)
            return ::testing::AssertionFailure()
                   << "told at " << told->angle_deg << "°, standing at " << board.position_deg() << "°";
    return ::testing::AssertionSuccess();
}

TEST(GrblSilences, ABoardThatSpeaksAgainIsToldAgainAndAShortSilenceLeavesItsMoveAlone) {
    // A board held up for a while, at an angle and for a time drawn at random, goes on with its move meanwhile. Up to
    // 1.5 s it is no fault; from 2.2 s it is told as not answering within 2 s, its angle unknown until it answers
    // again, and then the true one. A long silence ends after the board stood at its target, or, at a pace that
    // leaves the table turning then, while it still turns.
    struct Silence {
        std::string_view name;
        double shortest_s, longest_s;
        bool told;
        bool ends_mid_move = false;
    };
    constexpr Silence silences[] = {{"short", 0.3, 1.5, false},
                                    {"of 1.5 s", 1.5, 1.5, false},
                                    {"long", 2.2, 4.0, true},
                                    {"long, over mid-move", 2.2, 2.6, true, true}};
    std::mt19937 random(6770);
    for (const double rate_deg_min : {120.0, 360.0, 720.0})
        for (const Silence& silence : silences) {
            const double at_deg = std::uniform_real_distribution<double>(5.0, 35.0)(random);
            const double for_s = std::uniform_real_distribution<double>(silence.shortest_s, silence.longest_s)(random);
            SCOPED_TRACE(
                sformat("$110={}, {} silence at {:.1}° for {:.2} s", rate_deg_min, silence.name, at_deg, for_s));
            // Mid-move, the table turns at 8° a second in the test's time, 21° at the most in the silence, to 60°.
            const double time_scale = silence.ends_mid_move ? 8.0 * 60.0 / rate_deg_min : 8.0;
            const float target = silence.ends_mid_move ? 60.0F : 40.0F;
            TableTime time;
            GrblSimulator board({.time_scale = time_scale,
                                 .clock = &time.clock,
                                 .max_rate_deg_min = rate_deg_min,
                                 .silent_at_deg = at_deg,
                                 .silent_for_s = for_s});
            const std::unique_ptr<RotationTable> table = connect_to(board, &time);
            TableWatch watch(*table, &time.reports);
            ASSERT_TRUE(watch.until_ready());
            table->send(SendLine{grbl_move_line(target)});
            ASSERT_TRUE(watch.until([&] { return watch.moving; }));
            if (!silence.told) {
                ASSERT_TRUE(watch.until(
                    [&] { return (!watch.moving && watch.position_deg == target) || !watch.faults.empty(); }, 30s));
                EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
                EXPECT_TRUE(watch.position_known);
                EXPECT_NEAR(board.position_deg(), target, 1e-9);
                // The board was silent, as long as drawn.
                ASSERT_TRUE(board.silence());
                EXPECT_GE(board.silence()->lasted_s, for_s);
                EXPECT_LT(board.silence()->lasted_s, for_s + 0.1);
                continue;
            }
            ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }, 30s));
            EXPECT_THAT(watch.faults.front().en, ::testing::HasSubstr("does not answer"));
            ASSERT_TRUE(board.event_at());
            EXPECT_LE(*board.event_at(), watch.fault_at(0));
            EXPECT_LT(watch.fault_at(0) - *board.event_at(), 2s);
            EXPECT_FALSE(watch.position_known);
            const std::size_t fault_report = watch.fault_reports.front();
            // Answering again, it says where it stands: known, and true once it stands.
            ASSERT_TRUE(watch.until(
                [&] {
                    return watch.position_known && !watch.moving && !board.moving() &&
                           std::abs(watch.position_deg - board.position_deg()) <= 0.1;
                },
                30s));
            ASSERT_TRUE(board.silence());
            EXPECT_EQ(board.silence()->turning_after, silence.ends_mid_move);
            EXPECT_NEAR(board.position_deg(), target, 1e-9);
            EXPECT_EQ(watch.condition_text, "");
            EXPECT_EQ(watch.faults.size(), 1U) << watch.faults.back().en;
            // Turning on after its silence, it is told moving again.
            if (silence.ends_mid_move) {
                EXPECT_TRUE(std::ranges::any_of(watch.all | std::views::drop(fault_report), [](const TableReport& r) {
                    const auto* moving = std::get_if<Moving>(&r);
                    return moving && moving->moving;
                }));
            }
        }
}

TEST(GrblSoftLimits, AMoveBeyondTheTravelIsNamedAsTheSoftLimitAndTheAngleIsTrueOrUnknown) {
    // Soft limits at 45°: a move to 60° asked while the table stands, or on its way to 40° at an angle drawn at random,
    // which the board holds, brakes and stops before it raises ALARM:2. It keeps its position, and answers no status
    // until it is reset, or, for some builds, still does.
    std::mt19937 random(6771);
    for (const double rate_deg_min : {120.0, 360.0, 720.0})
        for (const bool reports_in_alarm : {false, true})
            for (const bool standing : {false, true}) {
                const double at_deg = std::uniform_real_distribution<double>(5.0, 35.0)(random);
                SCOPED_TRACE(sformat("$110={}, {}{}", rate_deg_min,
                                     standing ? std::string("standing") : sformat("asked at {:.1}°", at_deg),
                                     reports_in_alarm ? ", answering status in alarm" : ""));
                TableTime time;
                GrblSimulator board({.time_scale = 8.0,
                                     .clock = &time.clock,
                                     .max_rate_deg_min = rate_deg_min,
                                     .acceleration_deg_s2 = 50.0,
                                     .soft_limit_deg = 45.0,
                                     .reports_in_limit_alarm = reports_in_alarm});
                const std::unique_ptr<RotationTable> table = connect_to(board, &time);
                TableWatch watch(*table, &time.reports);
                ASSERT_TRUE(watch.until_ready());
                if (!standing) {
                    table->send(SendLine{grbl_move_line(40.0F)});
                    ASSERT_TRUE(watch.until([&] { return board.position_deg() >= at_deg; }, 30s));
                }
                table->send(SendLine{grbl_move_line(60.0F)});
                ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }, 10s));
                EXPECT_THAT(watch.faults.front().en,
                            ::testing::StartsWith(sformat("GRBL on {} raised ALARM:2: the move's target lies beyond "
                                                          "the machine's travel (soft limit)",
                                                          board.path())));
                ASSERT_TRUE(board.event_at());
                EXPECT_LE(*board.event_at(), watch.fault_at(0));
                EXPECT_LT(watch.fault_at(0) - *board.event_at(), 2s);
                ASSERT_TRUE(watch.until([&] { return !watch.moving && !board.moving(); }));
                EXPECT_TRUE(board.alarmed());
                EXPECT_LT(board.position_deg(), 45.0);
                if (reports_in_alarm) {
                    ASSERT_TRUE(watch.until([&] {
                        return watch.position_known && std::abs(watch.position_deg - board.position_deg()) <= 0.1;
                    }));
                } else {
                    (void)watch.until([] { return false; }, 500ms);
                    EXPECT_FALSE(watch.position_known)
                        << "told at " << watch.position_deg << "°, standing at " << board.position_deg() << "°";
                }
                EXPECT_TRUE(told_only_where_it_stands(watch, watch.fault_reports.front(), board));
            }
}

TEST(Grbl, ABoardThatGreetsTwiceAsItsPortOpensIsSetUpAgainAndMoves) {
    GrblSimulator board({.time_scale = 20.0, .max_rate_deg_min = 300.0, .greetings = 2});
    const std::unique_ptr<RotationTable> table = connect_to(board);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    // Its "$$" was lost with the first greeting, and asked again after the second.
    ASSERT_TRUE(watch.identity && watch.identity->travel);
    EXPECT_DOUBLE_EQ(watch.identity->travel->max_speed_deg_s, 5.0);
    table->send(SendLine{grbl_move_line(40.0F)});
    ASSERT_TRUE(watch.until([&] { return watch.moving; }));
    ASSERT_TRUE(watch.until([&] { return !watch.moving; }, 20s));
    EXPECT_EQ(watch.position_deg, 40.0F);
    EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
    // Not moving for good: the next move is taken too.
    table->send(SendLine{grbl_move_line(0.0F)});
    ASSERT_TRUE(watch.until([&] { return watch.moving; }));
    ASSERT_TRUE(watch.until([&] { return !watch.moving && watch.position_deg == 0.0F; }, 20s));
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
