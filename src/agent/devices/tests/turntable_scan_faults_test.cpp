#include "agent/devices/tests/support/table_scan.h"
#include "app/measurements/auto_scan.h"
#include "app/measurements/ir_window.h"
#include "base/tests/support/test_clocks.h"

#include <gmock/gmock.h>

#include <random>

// Auto-scans on tables that meet a mishap, at fixed angles and then at angles drawn at random, at several speeds: what
// the scan keeps must lie where the table stood, it must end whole or on the table's own fault and not on a deadline,
// and afterwards the tab tells the table's true angle or that it is unknown.
namespace korvel::agent {
namespace {

using devices::testing::ComXimSimulator;
using devices::testing::GrblSimulator;
using namespace table_testing;
using testing::HasSubstr;
using namespace std::chrono_literals;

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
        // Each rotation times the next ones, and a busy machine's delay in reading an end counts in them as the
        // table's own time, scaled: five times keeps the 10° rotations (0.8 s) well above such a delay.
        ComXimOnItsWifi connected({.time_scale = 5.0});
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
        std::optional<Instant> asked;
        const ScanOutcome outcome = scan(
            connected.assistant,
            [&] {
                if (!asked &&
                    std::holds_alternative<app::scan_state::Moving>(connected.assistant.ir_sessions[0].scan.state) &&
                    connected.assistant.ir_sessions[0].scan.queue.front() == 10)
                    asked = std::chrono::steady_clock::now();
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
        // this one yet: it is taken as the arrival, and the rotation's own end comes 1.6 s later, during the settling
        // (3 s of the table's), which begins again from it. Timed from then on, the table's stray ends are refused at
        // once. Three times faster than a real table, the application's time kept with the table's.
        SCOPED_TRACE("an end too soon in every rotation");
        const WaitClock clock;
        ComXimOnItsWifi connected({.degrees_per_s = 1.5 * 360.0 / 140.0, .time_scale = 3.0, .early_end_after_s = 1.0},
                                  clock);
        connected.assistant.settings.rotation_table_comxim.settling_s = 1.0F;
        TimeOfTheTable keep_time(clock, connected.assistant.time);
        const ScanOutcome outcome =
            scan(connected.assistant, std::ref(keep_time), [&] { return connected.table.angle_deg(); });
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
        std::optional<Instant> stopped;
        const ScanOutcome outcome = scan(assistant, [&] {
            if (!stopped && connected.table.angle_deg() > 14.0) {
                stopped = std::chrono::steady_clock::now();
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

/// What may happen to a GRBL board during a scan, at an angle drawn at random.
struct GrblScanMishap {
    std::string_view name;
    std::function<void(GrblSimulator::Options&, double)> inject;
    std::string_view fault_has;  ///< Empty: the scan ends whole.
    bool during_capture = false; ///< The cable comes out during the capture nearest the angle drawn.
};

TEST(TurntableFaults, EveryGrblScanKeepsOnlyTrueAnglesWhateverHappensWhereverItHappens) {
    const GrblScanMishap mishaps[] = {
        {"nothing", [](GrblSimulator::Options&, double) {}, ""},
        {"feed hold", [](GrblSimulator::Options& o, double at) { o.hold_at_deg = at; }, "holds its move (feed hold"},
        {"safety door", [](GrblSimulator::Options& o, double at) { o.door_at_deg = at; }, "The safety door of the"},
        {"silent", [](GrblSimulator::Options& o, double at) { o.silent_at_deg = at; }, "does not answer"},
        {"cable out on the way", [](GrblSimulator::Options& o, double at) { o.unplugged_at_deg = at; }, "was lost"},
        {"cable out during a capture", [](GrblSimulator::Options&, double) {}, "was lost", true},
        {"homing started elsewhere", [](GrblSimulator::Options& o, double at) { o.home_at_deg = at; },
         "started its homing cycle (Home)"},
        {"limit switch", [](GrblSimulator::Options& o, double at) { o.limit_switch_deg = at; }, "ALARM:1"},
        {"started again", [](GrblSimulator::Options& o, double at) { o.restart_at_deg = at; }, "started again"},
    };
    std::mt19937 random(6767);
    // Its own "$110": 2, 6 and 12° a second, of which its moves take at most the 6° of their feed.
    for (const double rate_deg_min : {120.0, 360.0, 720.0})
        for (const GrblScanMishap& mishap : mishaps) {
            const double at_deg = std::uniform_real_distribution<double>(-29.0, 29.0)(random);
            SCOPED_TRACE(sformat("$110={}, {} at {:.1}°", rate_deg_min, mishap.name, at_deg));
            const WaitClock clock;
            GrblSimulator::Options options{.max_rate_deg_min = rate_deg_min};
            mishap.inject(options, at_deg);
            GrblOnItsPort connected(options, clock);
            GrblSimulator& board = connected.board;
            TableAssistant& assistant = connected.assistant;
            const auto capture_deg = static_cast<std::int32_t>(std::lround(at_deg / 10.0) * 10);
            const ScanOutcome outcome = scan(
                assistant,
                [&] {
                    const auto* measuring =
                        std::get_if<app::scan_state::Measuring>(&assistant.ir_sessions[0].scan.state);
                    if (mishap.during_capture && measuring && measuring->angle_deg == capture_deg &&
                        assistant.ir_sessions[0].capture.measuring() && !board.event_at())
                        board.unplug();
                },
                [&] { return board.position_deg(); });
            expect_whole_or_ended_by(outcome, mishap.fault_has);
            expect_angle_true_or_unknown(
                assistant, [&] { return board.position_deg(); }, [&] { return board.moving(); });
        }
}

enum class ComXimScanMishap : std::uint8_t { None, StrayEnds, Silent, LinkLost, Stop, Refused, Paused, NoHeartbeat };

struct ComXimScanCase {
    ComXimScanMishap mishap;
    std::string_view name;
    std::string_view fault_has; ///< Empty: the scan ends whole.
};

TEST(TurntableFaults, EveryComXimScanKeepsOnlyTrueAnglesWhateverHappensWhereverItHappens) {
    const ComXimScanCase cases[] = {
        {ComXimScanMishap::None, "nothing", ""},
        {ComXimScanMishap::StrayEnds, "a stray end in each rotation", ""},
        {ComXimScanMishap::Silent, "silent, heartbeat included", "does not answer: nothing, not even its heartbeat"},
        {ComXimScanMishap::LinkLost, "link lost", "The link to the ComXim turntable ("},
        {ComXimScanMishap::Stop, "stopped from Korvel", "and it does not say where it stands"},
        {ComXimScanMishap::Refused, "rotations refused", "refused the rotation"},
        {ComXimScanMishap::Paused, "paused, not by Korvel", "though Korvel did not stop it"},
        {ComXimScanMishap::NoHeartbeat, "no heartbeat", ""},
    };
    std::mt19937 random(6768);
    std::mt19937 added_random(6776);
    // Tables at 2, 6 and 30° a second, twenty times faster than real ones.
    for (const double speed_deg_s : {2.0, 6.0, 30.0})
        for (const ComXimScanCase& each : cases) {
            // The rows added since draw from their own sequence, so that the others keep their draws.
            const bool added = each.mishap >= ComXimScanMishap::Paused;
            const double at_deg = std::uniform_real_distribution<double>(-29.0, 29.0)(added ? added_random : random);
            // Its own share for each rotation of the scan, the first one and its way home included.
            std::vector<double> shares;
            std::string drawn;
            if (each.mishap == ComXimScanMishap::StrayEnds)
                for (std::size_t rotation = 0; rotation < every_angle.size() + 2; ++rotation) {
                    shares.push_back(std::uniform_real_distribution<double>(0.05, 0.95)(random));
                    drawn += sformat(" {:.2}", shares.back());
                }
            SCOPED_TRACE(shares.empty() ? sformat("{}°/s, {} at {:.1}°", speed_deg_s, each.name, at_deg)
                                        : sformat("{}°/s, {} at the shares{}", speed_deg_s, each.name, drawn));
            const WaitClock clock;
            ComXimSimulator::Options options{.degrees_per_s = speed_deg_s, .time_scale = 20.0};
            switch (each.mishap) {
            case ComXimScanMishap::StrayEnds: options.early_end_shares = shares; break;
            case ComXimScanMishap::Silent: options.silent_at_deg = at_deg; break;
            case ComXimScanMishap::LinkLost: options.lost_at_deg = at_deg; break;
            case ComXimScanMishap::Refused: options.refuses_turns = 3; break;
            case ComXimScanMishap::Paused: options.paused_at_deg = at_deg; break;
            case ComXimScanMishap::NoHeartbeat: options.heartbeat = false; break;
            case ComXimScanMishap::None:
            case ComXimScanMishap::Stop: break;
            }
            // A table whose heartbeat is off turns at its own pace, on a clock that the application's frames share:
            // its rotations last longer than a silence that is a fault for a table heard beating.
            std::optional<ComXimOnItsWifi> on_wifi;
            std::optional<ComXimOnItsLine> on_line;
            if (each.mishap == ComXimScanMishap::NoHeartbeat) {
                options.time_scale = 1.0;
                on_line.emplace(options);
            } else {
                on_wifi.emplace(options, clock);
            }
            ComXimSimulator& table = on_line ? on_line->table : on_wifi->table;
            TableAssistant& assistant = on_line ? on_line->assistant : on_wifi->assistant;
            std::optional<FramesOnTheClock> frames;
            if (on_line)
                frames.emplace(on_line->clock, assistant.time, 20ms);
            // A stray end later than the fastest table turns is taken, and the table's own end comes during the
            // settling that follows (1 s, twenty of the table's), in the application's time kept with the table's:
            // the capture is taken again once the table stands.
            TimeOfTheTable keep_time(clock, assistant.time);
            const bool in_step = each.mishap == ComXimScanMishap::StrayEnds;
            if (in_step)
                assistant.settings.rotation_table_comxim.settling_s = 1.0F;
            double last_deg = table.angle_deg();
            bool stopped = false;
            const ScanOutcome outcome = scan(
                assistant,
                [&] {
                    if (frames)
                        (*frames)();
                    if (in_step)
                        keep_time();
                    const double now_deg = table.angle_deg();
                    if (each.mishap == ComXimScanMishap::Stop && !stopped && table.turning() &&
                        std::min(last_deg, now_deg) <= at_deg && at_deg <= std::max(last_deg, now_deg)) {
                        stopped = true;
                        app::rotation_table_stop(assistant.rotation_table);
                    }
                    last_deg = now_deg;
                },
                [&] { return table.angle_deg(); });
            expect_whole_or_ended_by(outcome, each.fault_has);
            // The table goes home on its own time from here.
            frames.reset();
            expect_angle_true_or_unknown(
                assistant, [&] { return table.angle_deg(); }, [&] { return table.turning(); });
        }
}

} // namespace
} // namespace korvel::agent
