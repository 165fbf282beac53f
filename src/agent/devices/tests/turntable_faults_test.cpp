#include "agent/devices/tests/support/table_assistant.h"
#include "base/tests/support/test_clocks.h"
#include "base/tests/support/wait_limit.h"

#include <gmock/gmock.h>

#include <optional>
#include <random>
#include <regex>
#include <thread>

// Moves of tables as their makers' documents say they behave, when things go wrong: what the assistant is told, that
// it is the table's fault and not a time-out that ends a move, how soon after the table's mishap the reply comes, and
// the angle that it tells against where the table stands.
namespace korvel::agent {
namespace {

using devices::testing::ComXimSimulator;
using devices::testing::every_tic_mishap;
using devices::testing::GrblSimulator;
using devices::testing::step_that_brakes_short_of_1600;
using devices::testing::TicMishap;
using devices::testing::TicSimulator;
using namespace table_testing;
using testing::HasSubstr;
using testing::StartsWith;
using namespace std::chrono_literals;

struct GrblMoveCase {
    std::string_view name;
    GrblSimulator::Options board;
    double target_deg;
    /// What happens to the board on the way, past 20°.
    std::function<void(GrblSimulator&)> on_the_way;
    std::string_view reply_starts;
    std::string_view reply_has;
    bool angle_known = true; ///< A board that went silent leaves Korvel at its last word.
    std::string_view status; ///< Of get_turntable once it answered, when not "idle".
    /// What the user does at the board once Korvel answered; the table must stay where it is.
    std::function<void(GrblSimulator&)> afterwards;
    /// The motor stopped at once: the answer quotes where it stands, not the status of up to 200 ms before.
    bool quotes_where_it_stopped = false;
};

TEST(TurntableFaults, GrblMovesEndAsTheBoardSays) {
    const GrblMoveCase cases[] = {
        // GRBL 1.1: a hard limit raises ALARM:1, stops the motor dead, its steps likely lost, and answers nothing,
        // status polls included, until a reset.
        {"limit switch",
         {.limit_switch_deg = 20.0},
         60.0,
         {},
         "The turntable stopped on a fault, at an unknown angle",
         "raised ALARM:1: a limit switch was hit (hard limit)",
         false,
         "alarm (ALARM:1: a limit switch was hit (hard limit): the motor stopped at once and its position is likely "
         "lost. Free the switch by hand)"},
        // The reset button while it moves: GRBL 1.1 comes back in ALARM:3, its abort alarm, and greets again; its
        // zero (G92) is gone with the reset.
        {"reset button",
         {},
         60.0,
         [](GrblSimulator& board) { board.press_reset(); },
         "The turntable stopped on a fault, at an unknown angle",
         "raised ALARM:3: it was reset while moving (abort)",
         false,
         "alarm (ALARM:3: it was reset while moving (abort): its position may be lost)"},
        // Its port's reset line toggled twice: it greets twice, and the "$$" sent between is lost unanswered.
        {"two greetings", {.greetings = 2}, 40.0, {}, "The turntable is at +40.0°.", ""},
        // Started again on the way, as on power-up: its banner, and its position counted from 0 again.
        {"a board that starts again",
         {.restart_at_deg = 20.0},
         40.0,
         {},
         "The turntable stopped on a fault, at an unknown angle",
         "started again (it greeted unasked): it dropped its move, and its zero (G92) is lost",
         false},
        // Its hold button: Hold:1 while it brakes, Hold:0 once it stands; a cycle start would end the move unwatched.
        {"feed hold, then cycle start",
         {.hold_at_deg = 20.0},
         40.0,
         {},
         "The turntable stopped on a fault, at +",
         "holds its move (feed hold, Hold:",
         true,
         "",
         [](GrblSimulator& board) { board.press_cycle_start(); }},
        // Its safety door: Door:2 while it brakes, Door:1 once it stands with the door ajar, Door:0 closed again.
        {"safety door, closed again, then cycle start",
         {.door_at_deg = 20.0},
         40.0,
         {},
         "The turntable stopped on a fault, at +",
         "The safety door of the GRBL controller on ",
         true,
         "safety door open (Door:1: the machine stopped, and the door is ajar)",
         [](GrblSimulator& board) {
             board.close_door();
             board.press_cycle_start();
         }},
        // The board goes on with its move, out of Korvel's sight.
        {"cable out",
         {.unplugged_at_deg = 20.0},
         60.0,
         {},
         "The turntable stopped on a fault, at an unknown angle: the link was lost while it turned",
         "was lost: the serial port was",
         false},
        // Nothing more comes, not even a status report: nine polls missed. Its motor may go on.
        {"silent board",
         {.silent_at_deg = 20.0},
         60.0,
         {},
         "The turntable stopped on a fault, at an unknown angle: the board has not said where it stands",
         "does not answer: no status for 1.8 s",
         false,
         "not answering"},
        // Its homing cycle, started from its own button: it runs back to its switch and counts from there.
        {"homing started elsewhere",
         {.home_at_deg = 20.0},
         40.0,
         {},
         "The turntable stopped on a fault, at an unknown angle",
         "started its homing cycle (Home), which Korvel did not ask for",
         false},
        // $110 at 300°/min: 5°/s, under the 6°/s of its moves, whose deadline follows it.
        {"slow board", {.max_rate_deg_min = 300.0}, 180.0, {}, "The turntable is at +180.0°.", ""},
    };
    for (const GrblMoveCase& each : cases) {
        SCOPED_TRACE(each.name);
        GrblOnItsPort connected(each.board);
        GrblSimulator& board = connected.board;
        TableAssistant& assistant = connected.assistant;
        bool acted = false;
        const Reply reply = assistant.move(each.target_deg, [&] {
            if (each.on_the_way && !acted && board.position_deg() > 20.0) {
                each.on_the_way(board);
                acted = true;
            }
        });
        const std::string text = text_of(reply);
        if (each.quotes_where_it_stopped) {
            EXPECT_THAT(text,
                        StartsWith(sformat("The turntable stopped on a fault, at {:+.1}°: ", board.position_deg())));
        }
        EXPECT_THAT(text, StartsWith(each.reply_starts));
        EXPECT_THAT(text, HasSubstr(each.reply_has));
        // Ended by the board's own word, not by the move's deadline.
        EXPECT_THAT(text, testing::Not(HasSubstr("did not reach")));
        assistant.let_reports_land();
        if (each.angle_known) {
            assistant.expect_at([&] { return board.position_deg(); });
        } else {
            // A tab that still shows an angle here shows the last poll's, behind where the board went.
            EXPECT_FALSE(assistant.rotation_table.position_known)
                << "the tab shows " << assistant.rotation_table.position_deg << "° with the board at "
                << board.position_deg() << "°";
            EXPECT_THAT(text, HasSubstr(unknown_angle_text));
        }
        if (assistant.rotation_table.connected()) {
            // Once the board has said so in its status, after its angle, or after the words that say it is lost.
            const testing_support::WaitLimit limit(10s);
            const std::string said = sformat("{}, {}\n", assistant.rotation_table.position_known ? "°" : "should be)",
                                             each.status.empty() ? "idle" : each.status);
            std::string status;
            app::repeat_until([&] {
                assistant.frame();
                status = assistant.ok("get_turntable");
                return status.contains(said) || limit.passed();
            });
            EXPECT_THAT(status, HasSubstr(said));
        }
        if (each.afterwards) {
            const double stood_deg = board.position_deg();
            each.afterwards(board);
            const auto until = std::chrono::steady_clock::now() + 500ms;
            app::repeat_until([&] {
                assistant.frame();
                return std::chrono::steady_clock::now() > until;
            });
            EXPECT_FALSE(board.moving());
            EXPECT_NEAR(board.position_deg(), stood_deg, 1e-9) << "the board went on with the move unasked";
        }
    }
}

TEST(TurntableFaults, AGrblBoardReadsItsRateAndAlarmedRefusesAtOnce) {
    GrblSimulator board({.time_scale = 20.0, .max_rate_deg_min = 300.0, .acceleration_deg_s2 = 40.0});
    TableAssistant assistant(board.path());
    assistant.connect("grbl");
    ASSERT_TRUE(assistant.rotation_table.travel);
    EXPECT_DOUBLE_EQ(assistant.rotation_table.travel->max_speed_deg_s, 5.0);
    EXPECT_DOUBLE_EQ(assistant.rotation_table.travel->acceleration_deg_s2, 40.0);

    bool pressed = false;
    const Reply aborted = assistant.move(60.0, [&] {
        if (!pressed && board.position_deg() > 20.0) {
            board.press_reset();
            pressed = true;
        }
    });
    EXPECT_THAT(text_of(aborted), HasSubstr("ALARM:3"));
    // The reset left it in its abort alarm, which takes no move: none is asked of the user.
    const std::string alarm = "The controller takes no move now: alarm (ALARM:3: it was reset while moving (abort): "
                              "its position may be lost). Connect it again if it stays so. The user was not asked: "
                              "the table would refuse the move (set_turntable connect true connects it again).";
    EXPECT_EQ(text_of(assistant.call("move_turntable", R"({"angle": 0})")), alarm);
    // GRBL 1.1 locks G-code out during an alarm, the new zero too: the move is still not asked, and never made.
    const std::size_t moves_before = board.targets().size();
    assistant.ok("set_turntable", R"({"zero_here": true})");
    EXPECT_EQ(text_of(assistant.call("move_turntable", R"({"angle": 0})")), alarm);
    assistant.let_reports_land();
    EXPECT_EQ(board.targets().size(), moves_before);
}

TEST(TurntableFaults, AGrblHaltStopsWhereTheTableIsAndKeepsItsZero) {
    struct Case {
        std::string_view name;
        bool reset_keeps_g92;
        bool turning;              ///< Halted on the way to +90°, else standing.
        std::string_view realtime; ///< What the board was given beside its lines and status polls.
    };
    const Case cases[] = {
        // A feed hold, then the reset once the motor stands: no alarm, and the rest of the move dropped.
        {"turning, a reset that gives up G92", false, true, "!\x18"},
        {"turning, a reset that keeps G92", true, true, "!\x18"},
        // Nothing to stop: it is only asked where it stands, and keeps its zero whatever a reset would do.
        {"standing", false, false, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        GrblSimulator board({.time_scale = 5.0, .acceleration_deg_s2 = 20.0, .reset_keeps_g92 = each.reset_keeps_g92});
        TableAssistant assistant(board.path());
        assistant.connect("grbl");
        // The user's zero, 10° from where the board started.
        ASSERT_EQ(text_of(assistant.move(10.0)), "The turntable is at +10.0°.");
        assistant.ok("set_turntable", R"({"zero_here": true})");
        app::repeat_until([&] {
            assistant.frame();
            return std::abs(board.machine_deg() - board.position_deg() - 10.0) < 1e-9;
        });
        const std::size_t lines_before = board.lines().size();

        std::string halt;
        if (each.turning) {
            const auto halted = assistant.move_and_halt(90.0, [&] { return board.position_deg() > 20.0; });
            halt = text_of(halted.halt);
            EXPECT_THAT(text_of(halted.move), StartsWith(sformat("The move to +90.0° was stopped in Korvel, at {:+.1}°",
                                                                 assistant.rotation_table.position_deg)));
        } else {
            halt = text_of(assistant.reply_of(assistant.post("halt_turntable")));
        }
        // The halt answers once the board stands, where it stands.
        EXPECT_FALSE(board.moving());
        assistant.expect_at([&] { return board.position_deg(); });
        const float at_deg = assistant.rotation_table.position_deg;
        EXPECT_THAT(halt, StartsWith(sformat("The turntable is stopped at {:+.1}°.", at_deg)));
        EXPECT_EQ(board.realtime_commands(), each.realtime);
        EXPECT_NEAR(board.machine_deg() - board.position_deg(), 10.0, 1e-3) << "the user's zero was lost";
        EXPECT_FALSE(board.alarmed());
        EXPECT_FALSE(board.moving());
        if (each.turning) {
            EXPECT_GT(at_deg, 20.0F);
            EXPECT_LT(at_deg, 90.0F);
        } else {
            EXPECT_EQ(board.lines().size(), lines_before);
        }
        // The next move counts from the same zero.
        EXPECT_EQ(text_of(assistant.move(-10.0)), "The turntable is at -10.0°.");
        EXPECT_NEAR(board.machine_deg(), 0.0, 0.05);
    }
}

TEST(TurntableFaults, AComXimTableThatBeatsItsHeartAndSpeaksThroughNoiseIsFollowed) {
    // Its heartbeat on, as the guide says it is by default, and stray bytes before every reply.
    ComXimSimulator table({.link = ComXimSimulator::Link::SerialPort, .time_scale = 5.0, .before_replies = "\r\n##"});
    ComXimAssistant assistant(table);
    // 60° at 140 s a turn, five times faster: almost 5 s, more than the 3 s after which the table gives up on a
    // silent terminal.
    EXPECT_EQ(assistant.move(60.0), "The turntable is at +60.0°.");
    EXPECT_NEAR(table.angle_deg(), 60.0, 1e-9);
    // Then it stands for four heartbeats more.
    const std::size_t beats = table.heartbeats();
    app::repeat_until([&] {
        assistant.frame();
        return table.heartbeats() >= beats + 4;
    });
    EXPECT_EQ(table.lapses(), 0U);
    for (const app::TableMessage& message : assistant.rotation_table.messages)
        EXPECT_THAT(message.text.en, testing::Not(HasSubstr("#")));
    EXPECT_EQ(assistant.rotation_table.fault_count, 0U);
}

TEST(TurntableFaults, AComXimStopEndsTheMoveAtOnceAndLeavesItsAngleUnknown) {
    ComXimSimulator table({.link = ComXimSimulator::Link::SerialPort, .time_scale = 5.0});
    ComXimAssistant assistant(table);
    const auto halted = assistant.move_and_halt(60.0, [&] { return table.angle_deg() > 10.0; });
    constexpr std::string_view unknown = "at an unknown angle: it stopped inside a rotation and does not say where it "
                                         "stands (set_turntable zero_here true once it stands where 0° should be)";
    EXPECT_EQ(text_of(halted.move), sformat("The move to +60.0° was stopped in Korvel, {}.", unknown));
    EXPECT_THAT(text_of(halted.halt), StartsWith(sformat("The ComXim turntable is stopped, {}.", unknown)));
    EXPECT_THAT(assistant.ok("get_turntable"), HasSubstr(sformat("; {}, idle\n", unknown)));
    EXPECT_EQ(text_of(assistant.call("move_turntable", R"({"angle": 0})")), sformat("The turntable is {}.", unknown));
    // The stop is on its way to the table when the answer comes; on a busy machine the table reads it a little later.
    app::repeat_until([&] {
        assistant.frame();
        return !table.turning();
    });
    EXPECT_GT(table.angle_deg(), 10.0);
    EXPECT_EQ(assistant.rotation_table.fault_count, 0U);

    // Its 0° set where it stands, it turns again, from there.
    assistant.ok("set_turntable", R"({"zero_here": true})");
    EXPECT_EQ(text_of(assistant.move(-5.0)), "The turntable is at -5.0°.");
    EXPECT_EQ(table.turns().back(), -5.0);
}

TEST(TurntableFaults, AMoveWhoseAngleIsLostWithoutAFaultIsAnsweredAtOnce) {
    TableAssistant assistant("/dev/no-port");
    // A ComXim worker that takes the move, then says that the table stopped where it cannot tell, with no fault.
    assistant.rotation_table.link = std::make_unique<devices::RotationTable>(
        devices::RotationTableKind::ComXim, "korvel-scripted",
        [](const devices::WorkerEnds& ends, std::stop_token stop) -> Phrase {
            ends.report(devices::Ready{});
            ends.report(devices::Position{0.0F});
            ends.report(devices::Moving{false});
            while (!stop.stop_requested() && !ends.commands->exhausted())
                if (const std::optional<devices::TableCommand> command = ends.commands->receive_for(2ms);
                    command && std::holds_alternative<devices::GoToAngle>(*command)) {
                    ends.report(devices::Moving{true});
                    ends.report(devices::AngleUnknown{});
                    ends.report(devices::Moving{false});
                }
            return {};
        },
        WakeUp{});
    app::repeat_until([&] {
        assistant.frame();
        return assistant.rotation_table.ready;
    });
    EXPECT_EQ(text_of(assistant.move(30.0)),
              "The turntable stopped on its way to +30.0°, at an unknown angle: it stopped inside a rotation and does "
              "not say where it stands (set_turntable zero_here true once it stands where 0° should be).");
}

TEST(TurntableFaults, WhatWentWrongAndRightedItselfIsToldWithTheNextMove) {
    {
        SCOPED_TRACE("a ComXim table that said its end before it arrived");
        // At 6° a second, five times faster than a real one: 60° take 2 s, and a stray end comes after half of them,
        // later than the fastest table would have taken.
        ComXimOnItsWifi connected({.degrees_per_s = 6.0, .time_scale = 5.0, .early_end_shares = {0.5}});
        TableAssistant& assistant = connected.assistant;
        const std::string first = text_of(assistant.move(60.0));
        app::repeat_until([&] {
            assistant.frame();
            return !connected.table.turning();
        });
        assistant.let_reports_land();
        const std::string second = text_of(assistant.move(0.0));
        EXPECT_EQ(connected.table.angle_deg(), 0.0);
        EXPECT_THAT(first + "\n" + second,
                    HasSubstr("Meanwhile: The ComXim turntable said a second time that its rotation to 60.0° ended"));
        EXPECT_THAT(second, StartsWith("The turntable is at +0.0°."));
    }
    {
        SCOPED_TRACE("a Tic whose kill switch was pressed and let go while it stood");
        TicOnItsUsb connected({});
        TableAssistant& assistant = connected.assistant;
        EXPECT_EQ(text_of(assistant.move(30.0)), "The turntable is at +30.0°.");
        connected.tic.raise_error(devices::tic::Error::KillSwitchActive);
        connected.tic.clear_error(devices::tic::Error::KillSwitchActive);
        app::repeat_until([&] {
            assistant.frame();
            return assistant.rotation_table.mishap_count > 0 || assistant.rotation_table.fault_count > 0;
        });
        EXPECT_EQ(text_of(assistant.move(0.0)),
                  "The turntable is at +0.0°. Meanwhile: The Pololu Tic T825 had an error that came and went "
                  "while it stood: kill switch active. It waits in safe start, which its next move leaves.");
        EXPECT_EQ(connected.tic.position(), 0);
    }
}

/// The angle that a reply tells, where it tells one ("at +12.3°"), as opposed to "at an unknown angle".
std::optional<double> told_angle_deg(const std::string& reply) {
    static const std::regex told(R"(\bat ([+-][0-9]+\.[0-9])°)");
    std::smatch match;
    if (!std::regex_search(reply, match, told))
        return std::nullopt;
    return std::stod(match[1].str());
}

/// A move's reply to a mishap of the table: it names the fault by `fault_has`, within `within` of the table's `event`
/// in the clock's time, and tells the table's true angle where it stands, or that the angle is unknown.
void expect_named_in_time(const std::string& reply, std::string_view fault_has, std::optional<Instant> event,
                          Instant replied, Duration within, double table_deg) {
    EXPECT_THAT(reply, StartsWith("The turntable stopped on a fault, at "));
    EXPECT_THAT(reply, HasSubstr(fault_has));
    EXPECT_THAT(reply, testing::Not(HasSubstr("did not reach")));
    ASSERT_TRUE(event) << "the mishap never came";
    EXPECT_LE(*event, replied) << "a reply before the table's mishap";
    EXPECT_LT(replied - *event, within) << "told " << to_seconds(replied - *event) << " s after the mishap";
    if (const std::optional<double> told_deg = told_angle_deg(reply))
        EXPECT_NEAR(*told_deg, table_deg, 0.1) << "an angle where the table is not";
    else
        EXPECT_THAT(reply, HasSubstr(unknown_angle_text));
}

/// What may happen to a GRBL board during a move, as it passes an angle drawn at random, and the words that name it.
struct GrblMoveMishap {
    std::string_view name;
    std::function<void(GrblSimulator::Options&, double)> inject;
    std::string_view fault_has; ///< Empty: the move ends done at its target.
    /// As soon as it turns, it is sent a move beyond its travel, as another of Korvel's windows may send it.
    bool move_beyond = false;
};

TEST(TurntableFaults, EveryGrblMoveIsToldByItsCauseInTimeWhateverHappensWhereverItHappens) {
    using Options = GrblSimulator::Options;
    // Its travel, which the move to 40° keeps within and the one sent on the way leaves.
    static constexpr double soft_limit_deg = 45.0;
    static constexpr std::string_view soft_limit_text =
        "raised ALARM:2: the move's target lies beyond the machine's travel (soft limit)";
    const GrblMoveMishap mishaps[] = {
        {"nothing", [](Options&, double) {}, ""},
        {"feed hold", [](Options& o, double at) { o.hold_at_deg = at; }, "holds its move (feed hold, Hold:"},
        {"safety door", [](Options& o, double at) { o.door_at_deg = at; }, "The safety door of the GRBL controller"},
        {"silent", [](Options& o, double at) { o.silent_at_deg = at; }, "does not answer: no status for 1.8 s"},
        {"cable out", [](Options& o, double at) { o.unplugged_at_deg = at; }, "was lost: the line was hung up"},
        {"homing started elsewhere", [](Options& o, double at) { o.home_at_deg = at; },
         "started its homing cycle (Home), which Korvel did not ask for"},
        {"limit switch", [](Options& o, double at) { o.limit_switch_deg = at; },
         "raised ALARM:1: a limit switch was hit (hard limit)"},
        {"started again", [](Options& o, double at) { o.restart_at_deg = at; }, "started again (it greeted unasked)"},
        {"reset button", [](Options& o, double at) { o.reset_at_deg = at; },
         "raised ALARM:3: it was reset while moving (abort)"},
        {"soft limit", [](Options& o, double) { o.soft_limit_deg = soft_limit_deg; }, soft_limit_text, true},
        {"soft limit, status answered in alarm",
         [](Options& o, double) {
             o.soft_limit_deg = soft_limit_deg;
             o.reports_in_limit_alarm = true;
         },
         soft_limit_text, true},
    };
    constexpr double target_deg = 40.0;
    std::mt19937 random(6769);
    // Its own "$110": 2, 6 and 12° a second, of which its moves take at most the 6° of their feed. The board, Korvel's
    // worker and the application's frames run on one clock, which holds while any of them is busy: the reply is timed
    // when Korvel judged, however long a busy machine takes to run the frames that carry it.
    for (const double rate_deg_min : {120.0, 360.0, 720.0})
        for (const GrblMoveMishap& mishap : mishaps) {
            const double at_deg = std::uniform_real_distribution<double>(2.0, target_deg - 2.0)(random);
            SCOPED_TRACE(sformat("$110={}, {} at {:.1}°", rate_deg_min, mishap.name, at_deg));
            Options options{.max_rate_deg_min = rate_deg_min};
            mishap.inject(options, at_deg);
            GrblOnItsLine connected(options);
            GrblSimulator& board = connected.board;
            TableAssistant& assistant = connected.assistant;
            FramesOnTheClock frames(connected.clock, assistant.time, 20ms);
            bool sent_beyond = false;
            const std::string reply = text_of(assistant.move(target_deg, [&] {
                frames();
                if (mishap.move_beyond && !sent_beyond && board.moving()) {
                    app::rotation_table_move_to(assistant.rotation_table, assistant.settings, soft_limit_deg + 15.0F);
                    sent_beyond = true;
                }
            }));
            const Instant replied = connected.clock.now();
            if (mishap.fault_has.empty()) {
                EXPECT_EQ(reply, "The turntable is at +40.0°.");
                EXPECT_NEAR(board.position_deg(), target_deg, 1e-9);
                continue;
            }
            expect_named_in_time(reply, mishap.fault_has, board.event_at(), replied, 2s, board.position_deg());
        }
}

/// What may happen to a ComXim table during a rotation, at an angle, or a share of the rotation, drawn at random.
enum class ComXimMoveMishap : std::uint8_t { None, StrayEnd, Silent, LinkLost, Paused, NoHeartbeat };

struct ComXimMoveCase {
    ComXimMoveMishap mishap;
    std::string_view name;
    std::string_view fault_has; ///< Empty: the move ends done at its target.
    Duration within;            ///< How soon after the table's mishap the reply names it.
};

TEST(TurntableFaults, EveryComXimMoveIsToldByItsCauseInTimeWhateverHappensWhereverItHappens) {
    const ComXimMoveCase cases[] = {
        {ComXimMoveMishap::None, "nothing", "", {}},
        {ComXimMoveMishap::StrayEnd, "a stray end", "", {}},
        {ComXimMoveMishap::Silent, "silent, heartbeat included", "does not answer: nothing, not even its heartbeat",
         3s},
        {ComXimMoveMishap::LinkLost, "link lost", "The link to the ComXim turntable (", 2s},
        {ComXimMoveMishap::Paused, "paused, not by Korvel", "though Korvel did not stop it", 1s},
        // Told by its ends alone, however long its rotations last.
        {ComXimMoveMishap::NoHeartbeat, "no heartbeat", "", {}},
    };
    constexpr double first_deg = -20.0;
    constexpr double target_deg = 40.0;
    std::mt19937 random(6770);
    // Tables at 2, 6 and 30° a second, twenty times faster than real ones (four times, without a heartbeat, so that a
    // rotation lasts longer than a silence would be told). The first move, to -20°, times the table; the mishap comes
    // in the second, from -20° to 40°, on angles that the first did not pass. The table, Korvel's worker and the
    // application's frames run on one clock, which holds while any of them is busy: the reply is timed when Korvel
    // judged, however long a busy machine takes to run the frames that carry it.
    for (const double speed_deg_s : {2.0, 6.0, 30.0})
        for (const ComXimMoveCase& each : cases) {
            const double at_deg = std::uniform_real_distribution<double>(2.0, target_deg - 2.0)(random);
            const double share = std::uniform_real_distribution<double>(0.1, 0.8)(random);
            SCOPED_TRACE(each.mishap == ComXimMoveMishap::StrayEnd
                             ? sformat("{}°/s, {} at {:.2} of the rotation", speed_deg_s, each.name, share)
                             : sformat("{}°/s, {} at {:.1}°", speed_deg_s, each.name, at_deg));
            ComXimSimulator::Options options{.degrees_per_s = speed_deg_s, .time_scale = 20.0};
            switch (each.mishap) {
            case ComXimMoveMishap::StrayEnd: options.early_end_at_share = share; break;
            case ComXimMoveMishap::Silent: options.silent_at_deg = at_deg; break;
            case ComXimMoveMishap::LinkLost: options.lost_at_deg = at_deg; break;
            case ComXimMoveMishap::Paused: options.paused_at_deg = at_deg; break;
            case ComXimMoveMishap::NoHeartbeat:
                options.heartbeat = false;
                options.time_scale = 4.0;
                break;
            case ComXimMoveMishap::None: break;
            }
            ComXimOnItsLine connected(options);
            ComXimSimulator& table = connected.table;
            TableAssistant& assistant = connected.assistant;
            assistant.settings.rotation_table_comxim.settling_s = 0.0F;
            std::optional<FramesOnTheClock> frames(std::in_place, connected.clock, assistant.time, 20ms);
            ASSERT_EQ(text_of(assistant.move(first_deg, std::ref(*frames))), "The turntable is at -20.0°.");
            const std::string reply = text_of(assistant.move(target_deg, std::ref(*frames)));
            const Instant replied = connected.clock.now();
            // The table goes on in its own time from here.
            frames.reset();
            if (each.fault_has.empty()) {
                EXPECT_EQ(reply, "The turntable is at +40.0°.");
                // A stray end later than the rotation can take ends the move; the table's own end follows, and the
                // tab tells it there, with no fault.
                const std::uint64_t faults = assistant.rotation_table.fault_count;
                const testing_support::WaitLimit limit(10s);
                app::repeat_until([&] {
                    assistant.frame();
                    return !table.turning() || limit.passed();
                });
                assistant.expect_at([&] { return table.angle_deg(); });
                EXPECT_NEAR(table.angle_deg(), target_deg, 1e-9);
                EXPECT_FALSE(table.turning());
                EXPECT_TRUE(assistant.rotation_table.position_known);
                EXPECT_EQ(assistant.rotation_table.fault_count, faults);
                continue;
            }
            expect_named_in_time(reply, each.fault_has, table.event_at(), replied, each.within, table.angle_deg());
        }
}

TEST(TurntableFaults, EveryTicMoveIsToldByItsCauseInTimeWithTheAngleWhereTheMotorCameToStand) {
    // Every documented mishap that is told in a time it gives, and a move that nothing stops.
    std::vector<TicMishap> mishaps{{"nothing", {}, ""}};
    for (TicMishap& mishap : every_tic_mishap())
        if (mishap.within)
            mishaps.push_back(std::move(mishap));
    constexpr double target_deg = 90.0; // 1600 steps.
    std::mt19937 random(6773);
    // A soft error brakes the motor to a hold in a quarter of a second, at any of its speeds. The Tic, Korvel's worker
    // and the application's frames run on one clock, which holds while any of them is busy: the reply is timed when
    // Korvel judged, however long a busy machine takes to run the frames that carry it.
    for (const double steps_per_s : {400.0, 1200.0, 3000.0})
        for (const TicMishap& mishap : mishaps) {
            // A mishap that lets the motor turn on longer than the move lasts (a command time-out at 3000 steps a
            // second) meets it standing at its target: the move is done, and the mishap told with it or after it.
            const std::optional<std::int32_t> stops_short =
                step_that_brakes_short_of_1600(steps_per_s, random, mishap.turns_on);
            const std::int32_t at_steps = stops_short.value_or(90);
            SCOPED_TRACE(sformat("{} steps/s, {} at step {}", steps_per_s, mishap.name, at_steps));
            TicInLockstep in_lockstep({.steps_per_s = steps_per_s,
                                       .deceleration_steps_per_s2 = 4.0 * steps_per_s,
                                       .energized = mishap.found_energized});
            const LockstepClock& clock = in_lockstep.clock;
            TicOnItsUsb& connected = in_lockstep.connected;
            TicSimulator& tic = connected.tic;
            TableAssistant& assistant = connected.assistant;
            FramesOnTheClock frames(clock, assistant.time, 20ms);
            if (mishap.strike)
                tic.strike_at(at_steps, mishap.strike);
            const std::string reply = text_of(assistant.move(target_deg, std::ref(frames)));
            const Instant replied = clock.now();
            if (!mishap.strike) {
                EXPECT_EQ(reply, "The turntable is at +90.0°.");
                EXPECT_NEAR(connected.angle_deg(), target_deg, 1e-9);
                EXPECT_FALSE(tic.turning());
                continue;
            }
            if (!stops_short) {
                ASSERT_FALSE(mishap.standing_has.empty()) << "no step brakes short of the target";
                EXPECT_THAT(reply, StartsWith("The turntable is at +90.0°."));
                const testing_support::WaitLimit limit(10s);
                app::repeat_until([&] {
                    assistant.frame();
                    frames();
                    return assistant.rotation_table.mishap_count > 0 || limit.passed();
                });
                ASSERT_FALSE(assistant.rotation_table.mishaps.empty());
                EXPECT_THAT(assistant.rotation_table.mishaps.back().text.en, HasSubstr(mishap.standing_has));
                EXPECT_EQ(assistant.rotation_table.fault_count, 0U);
                EXPECT_EQ(tic.position(), 1600);
                continue;
            }
            expect_named_in_time(reply, mishap.fault_has, tic.struck_at(), replied, *mishap.within,
                                 connected.angle_deg());
            EXPECT_LT(tic.position(), 1600);
        }
}

} // namespace
} // namespace korvel::agent
