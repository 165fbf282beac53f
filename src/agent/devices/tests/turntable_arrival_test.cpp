#include "agent/devices/tests/support/table_scan.h"
#include "app/measurements/auto_scan.h"
#include "app/measurements/ir_window.h"
#include "devices/rotation_table/comxim.h"
#include "devices/rotation_table/tests/support/table_reports.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <random>
#include <ranges>

// A ComXim table's move ends when the table says its end, whatever its speed: the reply of move_turntable, and the
// capture of a scan once the settling is over, come within half a second of it. The tables turn at their own pace on a
// clock that holds while the table, Korvel's worker or the application's frames are busy, so that every time here is
// the table's own, however busy the machine.
namespace korvel::agent {
namespace {

using devices::testing::ComXimSimulator;
using namespace table_testing;
using namespace std::chrono_literals;

/// One frame of the application, in the table's time.
constexpr Duration frame = 20ms;
/// The most that Korvel may take from the table's end to what follows it.
constexpr double most_cost_s = 0.5;

constexpr double speeds_deg_s[] = {2.0, 6.0, 10.0, 15.0, 30.0};

TEST(TurntableArrival, EveryMoveIsAnsweredAsTheTableSaysItsEndWhateverItsSpeedAndWhatWasTimedBefore) {
    // Fresh (each rotation the first of its connection) or timed by a 90° rotation before. Rotations of 10° or more of
    // a fresh table also say a stray end sooner than the fastest table turns them: a stale one just after the command,
    // or one 0.3 s into a rotation of 45° or more. Neither may end the move.
    for (const double speed_deg_s : speeds_deg_s)
        for (const bool timed : {false, true}) {
            SCOPED_TRACE(sformat("{}°/s, {}", speed_deg_s, timed ? "timed by a 90° rotation" : "fresh"));
            std::unique_ptr<ComXimOnItsLine> connected;
            double at_deg = 0.0;
            const auto connect = [&](std::optional<double> stray_end_after_s) {
                at_deg = 0.0;
                connected.reset();
                ComXimSimulator::Options options{.degrees_per_s = speed_deg_s};
                options.early_end_after_s = stray_end_after_s;
                connected = std::make_unique<ComXimOnItsLine>(options);
            };
            const auto turn = [&](double rotation_deg) {
                at_deg += at_deg > 0.0 ? -rotation_deg : rotation_deg;
                const std::size_t ends_before = connected->table.own_ends_at().size();
                FramesOnTheClock frames(connected->clock, connected->assistant.time, frame);
                const std::string reply = text_of(connected->assistant.move(at_deg, std::ref(frames)));
                const Instant replied = connected->clock.now();
                EXPECT_EQ(reply, sformat("The turntable is at {:+.1}°.", at_deg));
                ASSERT_EQ(connected->table.own_ends_at().size(), ends_before + 1) << "answered before the table's end";
                const double cost_s = to_seconds(replied - connected->table.own_ends_at().back());
                EXPECT_GE(cost_s, 0.0);
                EXPECT_LE(cost_s, most_cost_s) << rotation_deg << "°";
                EXPECT_NEAR(connected->table.angle_deg(), at_deg, 1e-4);
            };
            devices::testing::walk_arrival_rotations(timed, 0.05, connect, [&](double rotation_deg) {
                SCOPED_TRACE(sformat("{}°", rotation_deg));
                turn(rotation_deg);
                return !::testing::Test::HasFatalFailure();
            });
        }
}

/// When each capture of a scan began, by its angle, in the table's time.
using CaptureStarts = std::multimap<std::int32_t, Instant>;

/// The frames of a scan on the table's clock, noting when each capture begins.
std::function<void()> noting_captures(FramesOnTheClock& frames, const ComXimOnItsLine& connected,
                                      CaptureStarts& starts) {
    return [&frames, &connected, &starts, measuring = false]() mutable {
        frames();
        const auto* now = std::get_if<app::scan_state::Measuring>(&connected.assistant.ir_sessions[0].scan.state);
        if (now && !measuring)
            starts.emplace(now->angle_deg, connected.clock.now());
        measuring = now != nullptr;
    };
}

/// How a table is met by a scan: its speed, whether it says a stray end in each rotation (up to 0.9 s before its own),
/// and whether a 90° rotation timed it before the scan.
struct ScanTable {
    double speed_deg_s = 10.0;
    bool stray_ends = false;
    bool timed = false;
};

/// Runs `span` on `table` with 1 s of settling. What is stored lies where the table stood, and each capture began
/// within half a second of the settling after the table's own end. A stray end later than the fastest table turns is
/// taken, and the table's own end then comes during the settling, which begins again from it.
void expect_each_capture_after_the_settling(ScanTable table, ScanSpan span, std::mt19937& random) {
    constexpr double settling_s = 1.0;
    SCOPED_TRACE(sformat("{}°/s{}{}, {}° to {}° by {}°", table.speed_deg_s,
                         table.stray_ends ? ", a stray end in each rotation" : "",
                         table.timed ? ", timed by a 90° rotation" : "", span.min_deg, span.max_deg, span.step_deg));
    // The scan's rotations: up from 0 to the top, back through 0 to the first angle under it, down to the bottom, and
    // home.
    std::vector<double> rotations_deg;
    double at_deg = 0.0;
    const std::vector<std::int32_t> angles = span.angles();
    std::vector<std::int32_t> order;
    std::ranges::copy_if(angles, std::back_inserter(order), [](std::int32_t a) { return a >= 0; });
    std::ranges::copy_if(angles | std::views::reverse, std::back_inserter(order), [](std::int32_t a) { return a < 0; });
    for (const std::int32_t angle_deg : order) {
        if (angle_deg != at_deg)
            rotations_deg.push_back(std::abs(angle_deg - at_deg));
        at_deg = angle_deg;
    }
    rotations_deg.push_back(std::abs(at_deg));
    std::vector<double> shares;
    if (table.stray_ends)
        for (const double rotation_deg : rotations_deg) {
            const double takes_s = rotation_deg / table.speed_deg_s;
            const double before_s = std::uniform_real_distribution<double>(0.1, 0.9)(random);
            shares.push_back(std::max(0.05, 1.0 - before_s / takes_s));
        }
    ComXimOnItsLine connected({.degrees_per_s = table.speed_deg_s, .early_end_shares = shares});
    TableAssistant& assistant = connected.assistant;
    assistant.settings.rotation_table_comxim.settling_s = static_cast<float>(settling_s);
    if (table.timed)
        for (const double to_deg : {90.0, 0.0}) {
            FramesOnTheClock frames(connected.clock, assistant.time, frame);
            ASSERT_EQ(text_of(assistant.move(to_deg, std::ref(frames))),
                      sformat("The turntable is at {:+.1}°.", to_deg));
        }
    const Instant scan_began = connected.clock.now();
    CaptureStarts starts;
    const ScanOutcome outcome = [&] {
        FramesOnTheClock frames(connected.clock, assistant.time, frame);
        return scan(
            assistant, noting_captures(frames, connected, starts), [&] { return connected.table.angle_deg(); }, span);
    }();
    EXPECT_THAT(outcome.progress, testing::Not(testing::HasSubstr("ended early")));
    EXPECT_EQ(outcome.kept, angles);
    // A stray end taken for the arrival is told as a late one when the table's own end comes, and the settling begins
    // again; on the fastest table every stray end comes sooner than it turns, and none is taken.
    if (table.stray_ends && table.speed_deg_s < 30.0)
        EXPECT_GT(assistant.rotation_table.late_arrival_count, 0U) << "no stray end was taken for an arrival";
    else
        EXPECT_EQ(assistant.rotation_table.late_arrival_count, 0U);
    const std::vector<Instant> own_ends = connected.table.own_ends_at();
    for (const std::int32_t angle_deg : angles) {
        SCOPED_TRACE(sformat("at {}°", angle_deg));
        const auto [first, last] = starts.equal_range(angle_deg);
        ASSERT_NE(first, last) << "no capture began there";
        const Instant began = std::prev(last)->second;
        // The table's own end before the capture that was kept.
        const auto end = std::ranges::upper_bound(own_ends, began);
        // The scan begins where the table stands.
        if (end == own_ends.begin() || *std::prev(end) < scan_began) {
            EXPECT_EQ(angle_deg, 0);
            continue;
        }
        const double cost_s = to_seconds(began - *std::prev(end)) - settling_s;
        EXPECT_GE(cost_s, 0.0) << "captured during the settling after the table's end";
        EXPECT_LE(cost_s, most_cost_s);
    }
}

TEST(TurntableArrival, EveryCaptureOfAScanBeginsAsTheSettlingAfterTheTablesEndIsOver) {
    // A scan from -30° to 30° by 10° on tables at each speed, and on the same tables saying a stray end in each
    // rotation.
    std::mt19937 random(7676);
    for (const double speed_deg_s : speeds_deg_s)
        for (const bool stray_ends : {false, true}) {
            expect_each_capture_after_the_settling({.speed_deg_s = speed_deg_s, .stray_ends = stray_ends}, {}, random);
            if (::testing::Test::HasFatalFailure())
                return;
        }
}

TEST(TurntableArrival, EveryCaptureBeginsAsTheSettlingIsOverWhateverTheRotationAndWhatWasTimedBefore) {
    // Scans whose rotations are 5° (and 15°), 45° (and 135°), and 90° and 180°, on tables fresh or timed by a 90°
    // rotation before.
    constexpr ScanSpan spans[] = {{-10, 10, 5}, {-90, 90, 45}, {-90, 90, 90}};
    std::mt19937 random(7677);
    for (const double speed_deg_s : speeds_deg_s)
        for (const bool timed : {false, true})
            for (const ScanSpan& span : spans) {
                expect_each_capture_after_the_settling({.speed_deg_s = speed_deg_s, .timed = timed}, span, random);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
}

} // namespace
} // namespace korvel::agent
