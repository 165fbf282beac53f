#include "agent/tests/support/assistant_app.h"
#include "app/measurements/auto_scan.h"
#include "app/measurements/ir_window.h"
#include "devices/rotation_table/tests/support/comxim_simulator.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "engine/tests/support/loudspeakers.h"
#include "tests/support/threads.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <map>

// The tables as their makers' documents say they behave, when things go wrong: what the assistant is told, that it is
// the table's fault and not a time-out that ends a move or a scan, where Korvel believes the table stands against where
// it stands, and what a scan kept. How soon each worker tells a fault, in its own clock's time, is tested with the
// workers.
namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using devices::testing::ComXimSimulator;
using devices::testing::GrblSimulator;
using testing::HasSubstr;
using testing::StartsWith;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// How a reply names an angle that Korvel no longer knows.
constexpr std::string_view unknown_angle_text = "at an unknown angle";

/// The reply's text, or why it was refused.
std::string text_of(const Reply& reply) {
    return reply ? *reply : reply.error();
}

/// An assistant with one serial port, on which a simulated table stands.
struct TableAssistant : AssistantApp {
    explicit TableAssistant(std::string port_path) {
        open(fixtures::loudspeaker({project::new_driver(0)}));
        table_hardware.list_ports = [path = std::move(port_path)] {
            return std::vector<devices::TablePort>{{"Table", path, devices::PortKind::Serial}};
        };
        table_hardware.rules_installed = [] { return true; };
        windows.speaker_ir_windows[0].capture.sweep_params.duration_seconds = 1.0;
    }

    void connect(std::string_view controller) {
        const std::string connected =
            ok("set_turntable", sformat(R"({{"connect": true, "controller": "{}"}})", controller));
        ASSERT_THAT(connected, StartsWith("Done: ")) << connected;
    }

    /// Posts a call beside the one that waits, as a second request of the assistant; its reply comes later.
    std::shared_ptr<Channel<Reply>> post(std::string_view tool) {
        auto replies = std::make_shared<Channel<Reply>>();
        pump.inbox()->send(
            {{.client = "Claude", .tool = std::string(tool), .params = json("{}")}, ReplySender(replies)});
        return replies;
    }

    /// Runs frames until the posted call has replied.
    Reply reply_of(const std::shared_ptr<Channel<Reply>>& replies) {
        std::optional<Reply> reply;
        app::repeat_until([&] {
            frame([&] { pump.poll_assistant_requests(); });
            reply = replies->try_receive();
            time.advance(1ms);
            return reply.has_value();
        });
        return *reply;
    }

    /// Moves after the user's yes, with `meanwhile` called after each frame while the move waits.
    Reply move(double angle_deg, std::function<void()> meanwhile = {}) {
        const Reply asked = call("move_turntable", sformat(R"({{"angle": {}}})", angle_deg));
        EXPECT_THAT(text_of(asked), StartsWith("asked: "));
        while_waiting = std::move(meanwhile);
        Reply reply = allow();
        while_waiting = {};
        return reply;
    }

    struct HaltedMove {
        Reply move;
        Reply halt;
    };

    /// Moves after the user's yes, and calls halt_turntable beside it once `halt_now` holds.
    HaltedMove move_and_halt(double angle_deg, const std::function<bool()>& halt_now) {
        std::shared_ptr<Channel<Reply>> halt;
        Reply moved = move(angle_deg, [&] {
            if (!halt && halt_now())
                halt = post("halt_turntable");
        });
        if (!halt)
            return {std::move(moved), fail("never halted")};
        Reply stopped = reply_of(halt);
        return {std::move(moved), std::move(stopped)};
    }

    /// Runs frames for a moment of real time, for reports that are on their way to land.
    void let_reports_land() {
        const auto until = Clock::now() + 500ms;
        app::repeat_until([&] {
            frame();
            return Clock::now() > until;
        });
    }

    /// Runs frames until Korvel stands where the table says it stands: the table's last status report may still be
    /// on its way on a busy machine. Then compares the two.
    void expect_at(const std::function<double()>& table_deg) {
        const testing_support::WaitLimit limit(10s);
        app::repeat_until([&] {
            frame();
            return std::abs(rotation_table.position_deg - table_deg()) <= 0.05 || limit.passed();
        });
        EXPECT_NEAR(rotation_table.position_deg, table_deg(), 0.05);
    }
};

/// A GRBL board twenty times faster than a real one, and an assistant connected to it.
struct GrblOnItsPort {
    explicit GrblOnItsPort(GrblSimulator::Options options) : board(faster(options)), assistant(board.path()) {
        assistant.connect("grbl");
    }

    static GrblSimulator::Options faster(GrblSimulator::Options options) {
        options.time_scale = 20.0;
        return options;
    }

    GrblSimulator board;
    TableAssistant assistant;
};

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
         "The turntable stopped on a fault, at ",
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
        } else if (!assistant.rotation_table.position_known) {
            EXPECT_THAT(text, HasSubstr(unknown_angle_text));
        } else {
            EXPECT_LT(assistant.rotation_table.position_deg, board.position_deg());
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
            const auto until = Clock::now() + 500ms;
            app::repeat_until([&] {
                assistant.frame();
                return Clock::now() > until;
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
    // The reset gave up its zero: no move is made from it.
    EXPECT_EQ(text_of(assistant.call("move_turntable", R"({"angle": 0})")),
              "The turntable is at an unknown angle: the board has not said where it stands since its fault "
              "(get_turntable tells it once it does; if its zero is lost, set_turntable zero_here true once it stands "
              "where 0° should be).");
    // GRBL 1.1 locks G-code out during an alarm, the new zero too: error:9, at once, and how to clear it. The board
    // refuses the move itself, which it never makes.
    const std::size_t moves_before = board.targets().size();
    assistant.ok("set_turntable", R"({"zero_here": true})");
    const Reply locked = assistant.move(0.0);
    EXPECT_EQ(board.targets().size(), moves_before);
    EXPECT_THAT(text_of(locked),
                HasSubstr("(error:9): it is locked by an alarm: disconnect it and connect it again in Settings > "
                          "Rotation Table, which unlocks it ($X)."));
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

/// A ComXim table on a serial port, at the speed that Korvel gives it.
struct ComXimAssistant : TableAssistant {
    explicit ComXimAssistant(const ComXimSimulator& table) : TableAssistant(table.address()) {
        table_hardware.comxim_fastest_seconds_a_turn = table.hardware().comxim_fastest_seconds_a_turn;
        settings.rotation_table_comxim.speed = 40;
        connect("comxim");
    }
};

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

/// What a scan from -30° to 30° by 10° came to, through measure_turntable and wait_for_scan.
struct ScanOutcome {
    std::string progress;
    std::optional<Clock::time_point> ended; ///< When the scan stopped.
    std::vector<std::int32_t> kept;         ///< The angles measured, in order.
};

/// Runs the scan with `meanwhile` called after each frame while it runs. Every measurement kept must be whole, and
/// taken where the table stood: where Korvel said, and, when `table_deg` reads it, where the table stood indeed as
/// each capture began.
ScanOutcome scan(TableAssistant& assistant, const std::function<void()>& meanwhile = {},
                 const std::function<double()>& table_deg = {}) {
    std::map<std::int32_t, double> stood_at_deg;
    ScanOutcome outcome;
    const Reply asked =
        assistant.call("measure_turntable", R"({"driver": 1, "min_angle": -30, "max_angle": 30, "step": 10})");
    EXPECT_THAT(text_of(asked), StartsWith("asked: "));
    if (!assistant.allow())
        return outcome;
    assistant.while_waiting = [&] {
        if (meanwhile)
            meanwhile();
        const auto* measuring = std::get_if<app::scan_state::Measuring>(&assistant.ir_sessions[0].scan.state);
        if (table_deg && measuring && !stood_at_deg.contains(measuring->angle_deg))
            stood_at_deg[measuring->angle_deg] = table_deg();
        if (!assistant.ir_sessions[0].scan.active && !outcome.ended)
            outcome.ended = Clock::now();
    };
    while (outcome.progress.empty() || outcome.progress.contains(" runs: "))
        outcome.progress = assistant.ok("wait_for_scan", R"({"max_wait_s": 240})");
    assistant.while_waiting = {};
    for (const project::OffAxisMeasurement& measurement : assistant.project.speakers[0].measurements) {
        EXPECT_FALSE(measurement.raw_spk_ir.empty());
        EXPECT_NEAR(measurement.measured_angle_deg.value_or(1e9), measurement.horizontal_angle, 0.05);
        // Each measured in this scan where the table stood (one taken by an earlier scan was checked by it).
        if (table_deg && stood_at_deg.contains(measurement.horizontal_angle)) {
            EXPECT_NEAR(stood_at_deg.at(measurement.horizontal_angle), measurement.horizontal_angle, 0.05)
                << "captured where the table never was";
        }
        outcome.kept.push_back(measurement.horizontal_angle);
    }
    std::ranges::sort(outcome.kept);
    return outcome;
}

const std::vector<std::int32_t> every_angle{-30, -20, -10, 0, 10, 20, 30};

/// A scan that ended on the table's fault, once the table had done what the fault says, and not on a deadline.
void expect_ended_early(const ScanOutcome& outcome, std::string_view why,
                        std::optional<Clock::time_point> table_event) {
    EXPECT_THAT(outcome.progress, HasSubstr("ended early"));
    EXPECT_THAT(outcome.progress, HasSubstr(why));
    EXPECT_THAT(outcome.progress, testing::Not(HasSubstr(".."))) << "a reason that ends twice";
    EXPECT_THAT(outcome.progress, testing::Not(HasSubstr("did not reach")));
    ASSERT_TRUE(outcome.ended && table_event);
    EXPECT_LE(*table_event, *outcome.ended);
}

struct GrblScanCase {
    std::string_view name;
    GrblSimulator::Options board;
    /// Unplugs the board during the capture at this angle.
    std::optional<std::int32_t> unplugged_measuring_deg;
    std::string_view why; ///< Empty: the scan ends whole.
    std::vector<std::int32_t> kept;
};

TEST(TurntableFaults, AGrblScanEndsOnTheBoardsFaultAndKeepsOnlyWholeMeasurements) {
    const GrblScanCase cases[] = {
        {"cable out on the way to 20°",
         {.unplugged_at_deg = 15.0},
         {},
         "Why: the turntable reported a fault on its way to 20°: The GRBL controller on ",
         {0, 10}},
        {"cable out during the sweep at 10°",
         {},
         10,
         "Why: the turntable reported a fault at 10°: The GRBL controller on ",
         {0}},
        {"limit switch on the way to 30°",
         {.limit_switch_deg = 25.0},
         {},
         "Why: the turntable reported a fault on its way to 30°: GRBL on ",
         {0, 10, 20}},
        // Ten status polls missed: 2 s after the board fell silent.
        {"silent board on the way to 20°",
         {.silent_at_deg = 15.0},
         {},
         "does not answer: no status for 1.8 s",
         {0, 10}},
        // $110 at 300°/min: 5°/s, under the 6°/s of its moves; each deadline follows the board's own rate.
        {"slow board", {.max_rate_deg_min = 300.0}, {}, "", every_angle},
        {"a board that starts again on the way to 20°",
         {.restart_at_deg = 15.0},
         {},
         "Why: the turntable reported a fault on its way to 20°: The GRBL controller on ",
         {0, 10}},
        {"feed hold on the way to 20°",
         {.hold_at_deg = 15.0},
         {},
         "Why: the turntable reported a fault on its way to 20°: The GRBL controller on ",
         {0, 10}},
        {"safety door on the way to 20°",
         {.door_at_deg = 15.0},
         {},
         "Why: the turntable reported a fault on its way to 20°: The safety door of the GRBL controller on ",
         {0, 10}},
        {"two greetings as its port opens", {.greetings = 2}, {}, "", every_angle},
    };
    for (const GrblScanCase& each : cases) {
        SCOPED_TRACE(each.name);
        GrblOnItsPort connected(each.board);
        GrblSimulator& board = connected.board;
        TableAssistant& assistant = connected.assistant;
        const ScanOutcome outcome = scan(
            assistant,
            [&] {
                const app::AutoScan& running = assistant.ir_sessions[0].scan;
                const auto* measuring = std::get_if<app::scan_state::Measuring>(&running.state);
                if (each.unplugged_measuring_deg && measuring &&
                    measuring->angle_deg == *each.unplugged_measuring_deg &&
                    assistant.ir_sessions[0].capture.measuring() && !board.event_at())
                    board.unplug();
            },
            [&] { return board.position_deg(); });
        if (each.why.empty())
            EXPECT_THAT(outcome.progress, testing::Not(HasSubstr("ended early")));
        else
            expect_ended_early(outcome, each.why, board.event_at());
        EXPECT_EQ(outcome.kept, each.kept);
        // A board that ended its scan at home says where it stands; one whose limit switch stopped it dead has lost
        // its steps; an unplugged or a silent one goes on out of sight.
        assistant.let_reports_land();
        if (board.alarmed())
            EXPECT_FALSE(assistant.rotation_table.position_known);
        else if (each.why.empty())
            assistant.expect_at([&] { return board.position_deg(); });
    }
}

/// A ComXim table on its Wi-Fi, at the speed that Korvel gives it.
struct ComXimOnItsWifi {
    explicit ComXimOnItsWifi(ComXimSimulator::Options options) : table(options), assistant("/dev/no-port") {
        assistant.table_hardware.comxim_fastest_seconds_a_turn = table.hardware().comxim_fastest_seconds_a_turn;
        assistant.settings.rotation_table_comxim.speed = 40;
        assistant.settings.rotation_table_comxim.settling_s = 0.0F;
        const std::string connected = assistant.ok(
            "set_turntable",
            sformat(R"({{"connect": true, "comxim_wifi": true, "comxim_address": "127.0.0.1:{}"}})", table.port()));
        EXPECT_THAT(connected, StartsWith("Done: ")) << connected;
    }

    ComXimSimulator table;
    TableAssistant assistant;
};

TEST(TurntableFaults, AComXimScanCrossesZeroAndEndsOnTheTablesFault) {
    {
        SCOPED_TRACE("heartbeat and noise");
        ComXimOnItsWifi connected({.time_scale = 20.0, .before_replies = "\r\n##"});
        const ScanOutcome outcome = scan(connected.assistant);
        EXPECT_THAT(outcome.progress, testing::Not(HasSubstr("ended early")));
        EXPECT_EQ(outcome.kept, every_angle);
        // The table goes home after the scan's last capture.
        app::repeat_until([&] {
            connected.assistant.frame();
            connected.assistant.time.advance(1ms);
            return connected.assistant.rotation_table.return_home.stage == app::ReturnHome::Stage::Idle &&
                   !connected.table.turning();
        });
        // 0, 10, 20, 30, then back through 0 to -10, -20, -30, and home: never across 180°.
        EXPECT_EQ(connected.table.turns(), (std::vector<double>{10, 10, 10, -40, -10, -10, 30}));
        EXPECT_NEAR(connected.assistant.rotation_table.position_deg, connected.table.angle_deg(), 0.05);
        EXPECT_NEAR(connected.table.angle_deg(), 0.0, 1e-9);
        EXPECT_EQ(connected.table.lapses(), 0U);
        EXPECT_EQ(connected.assistant.rotation_table.fault_count, 0U);
    }
    {
        // Stopped on its way home: it ends there, rather than waiting out the way's deadline.
        SCOPED_TRACE("stopped on the way home");
        ComXimOnItsWifi connected({.time_scale = 20.0});
        TableAssistant& assistant = connected.assistant;
        EXPECT_EQ(scan(assistant).kept, every_angle);
        app::repeat_until([&] {
            assistant.frame();
            return connected.table.turns().size() == 7 && connected.table.turning();
        });
        app::rotation_table_stop(assistant.rotation_table);
        const Instant stopped = assistant.time.now();
        app::repeat_until([&] {
            assistant.frame();
            assistant.time.advance(1ms);
            return assistant.rotation_table.return_home.stage == app::ReturnHome::Stage::Idle;
        });
        // In the application's time, far sooner than the way's deadline (over 21 s for its 30°).
        EXPECT_LT(assistant.time.now() - stopped, 5s);
        EXPECT_FALSE(assistant.rotation_table.position_known);
    }
    {
        // The link drops as the third rotation, to 30°, begins.
        SCOPED_TRACE("link lost on the way to 30°");
        ComXimOnItsWifi connected({.time_scale = 20.0, .lost_after_turns = 3});
        const ScanOutcome outcome = scan(connected.assistant);
        expect_ended_early(outcome,
                           "Why: the turntable reported a fault on its way to 30°: The link to the ComXim turntable "
                           "(127.0.0.1:",
                           connected.table.event_at());
        EXPECT_EQ(outcome.kept, (std::vector<std::int32_t>{0, 10, 20}));
        connected.assistant.let_reports_land();
        EXPECT_FALSE(connected.assistant.rotation_table.connected());
    }
    {
        // Every rotation refused "CR+ERR=3": the table stays at 0°, measured there, and the scan ends at once.
        SCOPED_TRACE("rotations refused");
        ComXimOnItsWifi connected({.time_scale = 20.0, .refuses_turns = 3});
        std::optional<Clock::time_point> asked;
        const ScanOutcome outcome = scan(
            connected.assistant,
            [&] {
                if (!asked &&
                    std::holds_alternative<app::scan_state::Moving>(connected.assistant.ir_sessions[0].scan.state) &&
                    connected.assistant.ir_sessions[0].scan.queue.front() == 10)
                    asked = Clock::now();
            },
            [&] { return connected.table.angle_deg(); });
        expect_ended_early(outcome,
                           "Why: the turntable reported a fault on its way to 10°: The ComXim turntable refused the "
                           "rotation to 10.0° (error 3): it did not turn, and stands at 0.0°.",
                           asked);
        EXPECT_EQ(outcome.kept, (std::vector<std::int32_t>{0}));
        EXPECT_TRUE(connected.assistant.rotation_table.position_known);
        EXPECT_EQ(connected.assistant.rotation_table.position_deg, 0.0F);
    }
    {
        // A table half as fast again as the slowest model (10° in 2.6 s) says a stray end of rotation 1 s into each
        // rotation. On the first rotation it comes later than the fastest table would take, and Korvel has not timed
        // this one yet: it waits for the time that the slowest model takes (3.9 s), in which the rotation's own end
        // comes, 1.3 s before that wait is over. Timed from then on, the table's stray ends are refused at once, and
        // each capture waits for the table. A table exactly as slow as the slowest model would end its rotation just
        // as that wait ran out, which only the link's delay would decide. Three times faster than a real table only,
        // so that the link's delays on a busy machine stay small beside the rotations' times.
        SCOPED_TRACE("an end too soon in every rotation");
        ComXimOnItsWifi connected({.degrees_per_s = 1.5 * 360.0 / 140.0, .time_scale = 3.0, .early_end_after_s = 1.0});
        const ScanOutcome outcome = scan(connected.assistant, {}, [&] { return connected.table.angle_deg(); });
        EXPECT_THAT(outcome.progress, testing::Not(HasSubstr("ended early")));
        EXPECT_EQ(outcome.kept, every_angle);
    }
    {
        // The link drops at 15°, inside the rotation to 20°: where the table stopped, if it did, is unknown.
        SCOPED_TRACE("link lost inside the rotation to 20°");
        ComXimOnItsWifi connected({.time_scale = 20.0, .lost_at_deg = 15.0});
        const ScanOutcome outcome = scan(connected.assistant, {}, [&] { return connected.table.angle_deg(); });
        expect_ended_early(outcome,
                           "Why: the turntable reported a fault on its way to 20°: The link to the ComXim turntable "
                           "(127.0.0.1:",
                           connected.table.event_at());
        EXPECT_EQ(outcome.kept, (std::vector<std::int32_t>{0, 10}));
        connected.assistant.let_reports_land();
        EXPECT_FALSE(connected.assistant.rotation_table.position_known);
    }
    {
        // A stop inside the rotation to 20°: the scan cannot go on from an angle that the table does not say.
        SCOPED_TRACE("stopped on the way to 20°");
        ComXimOnItsWifi connected({.time_scale = 5.0});
        TableAssistant& assistant = connected.assistant;
        std::optional<Clock::time_point> stopped;
        const ScanOutcome outcome = scan(assistant, [&] {
            if (!stopped && connected.table.angle_deg() > 14.0) {
                stopped = Clock::now();
                app::rotation_table_stop(assistant.rotation_table);
            }
        });
        expect_ended_early(outcome,
                           "Why: the turntable stopped on its way to 20°, and it does not say where it stands: set 0° "
                           "where it stands before scanning again",
                           stopped);
        EXPECT_EQ(outcome.kept, (std::vector<std::int32_t>{0, 10}));
        assistant.let_reports_land();
        EXPECT_FALSE(assistant.rotation_table.position_known);
        EXPECT_EQ(connected.table.turns(), (std::vector<double>{10, 10})) << "turned again from a guess";
        EXPECT_FALSE(connected.table.turning());
    }
}

} // namespace
} // namespace korvel::agent
