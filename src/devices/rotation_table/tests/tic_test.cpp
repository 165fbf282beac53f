#include "devices/rotation_table/tests/support/table_reports.h"
#include "devices/rotation_table/tests/support/tic_simulator.h"
#include "devices/rotation_table/tic.h"

#include "base/format.h"
#include "base/tests/support/wait_limit.h"

#include <gmock/gmock.h>

#include <random>
#include <thread>

#include <cmath>
#include <limits>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;
using testing::every_tic_mishap;
using testing::step_that_brakes_short_of_1600;
using testing::TableTime;
using testing::TableWatch;
using testing::TicMishap;
using testing::TicSimulator;

/// Connected on the machine's clock, or on the clock of `time`, which the Tic then runs on too.
std::unique_ptr<RotationTable> connect_to(TicSimulator& tic, std::int32_t min_steps = -3200,
                                          std::int32_t max_steps = 3200, TableTime* time = nullptr) {
    return connect_tic([&tic]() -> PhraseResult<std::unique_ptr<UsbTransport>> { return tic.transport(); },
                       "Pololu Tic T825 (USB 1-2)", min_steps, max_steps, time ? time->reports.wake_up() : WakeUp{},
                       time ? time->clock : real_clock());
}

TEST(TicSteps, AreTheAngleAsAShareOfTheRangeWithinItsBounds) {
    struct Case {
        float angle_deg;
        std::int32_t min, max, steps;
    };
    constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
    for (const Case& each : {
             Case{45.0F, -3200, 3200, 800},
             Case{-45.0F, -3200, 3200, -800},
             Case{200.0F, -3200, 3200, 3200},
             Case{-200.0F, -3200, 3200, -3200},
             Case{10.0F, -105600, 105600, 5867},
             Case{90.0F, 5, 5, 0},
             Case{std::numeric_limits<float>::quiet_NaN(), -3200, 3200, 0},
             // The span of the full 32-bit range needs 64 bits, and saturates before it is clamped.
             Case{180.0F, -big - 1, big, big},
         })
        EXPECT_EQ(tic_target_steps(each.angle_deg, each.min, each.max), each.steps) << each.angle_deg;
    EXPECT_FLOAT_EQ(tic_angle_deg(800, -3200, 3200), 45.0F);
}

TEST(Tic, TurnsWithItsMotorEnergizedAndKeepsItsTimeOutAlive) {
    TicSimulator tic({.steps_per_s = 80.0});
    const std::unique_ptr<RotationTable> table = connect_to(tic);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    EXPECT_EQ(watch.energized, false);

    table->send(Energize{true});
    table->send(SetTargetSteps{tic_target_steps(90.0F, -3200, 3200)});
    ASSERT_TRUE(watch.until([&] { return watch.moving; }));
    // 1600 steps at 80 a second: a move of 20 s, twenty times the Tic's own time-out of a second.
    ASSERT_TRUE(watch.until([&] { return !watch.moving && watch.position_deg == 90.0F; }, 40s));
    EXPECT_FALSE(tic.timed_out());
    EXPECT_EQ(watch.energized, true);
    EXPECT_EQ(tic.targets(), std::vector<std::int32_t>{1600});

    table->send(Energize{false});
    ASSERT_TRUE(watch.until([&] { return watch.energized == false; }));
    EXPECT_FALSE(tic.energized());
}

TEST(Tic, HaltsWhereItIsAndTakesThatAsZero) {
    TicSimulator tic({.steps_per_s = 400.0});
    const std::unique_ptr<RotationTable> table = connect_to(tic);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(Energize{true});
    table->send(SetTargetSteps{3000});
    ASSERT_TRUE(watch.until([&] { return watch.position_deg > 10.0F; }));
    table->send(Halt{});
    ASSERT_TRUE(watch.until([&] { return !watch.moving; }));
    EXPECT_LT(watch.position_deg, 100.0F);
    table->send(SetZero{});
    ASSERT_TRUE(watch.until([&] { return watch.position_deg == 0.0F; }));
    EXPECT_EQ(tic.position(), 0);
}

TEST(Tic, EachErrorThatStopsTheMotorEndsTheMoveWithItsName) {
    using Response = TicSimulator::SoftErrorResponse;
    constexpr std::string_view safe_start = "safe start violation";
    struct Case {
        tic::Error error;
        std::string_view name;
        Response response = Response::DecelerateToHold; ///< The Tic's default.
        bool released = false;                          ///< It de-energizes the motor.
        /// Once Korvel gave the move up with a new target, which clears a serial error and a command time-out; the
        /// safe start stays violated until the Tic is started again.
        std::string_view left = {};
    };
    const Case cases[] = {
        // Its Reset and De-energized states release the motor whatever the soft error response.
        {tic::Error::IntentionallyDeenergized, "intentionally de-energized", Response::DecelerateToHold, true},
        {tic::Error::MotorDriverError, "motor driver error", Response::DecelerateToHold, true},
        {tic::Error::LowVin, "low VIN", Response::DecelerateToHold, true},
        // Soft errors: the motor decelerates to a hold, energized, unless the Tic is set to de-energize on them.
        {tic::Error::KillSwitchActive, "kill switch active"},
        {tic::Error::KillSwitchActive, "kill switch active", Response::Deenergize, true},
        {tic::Error::RequiredInputInvalid, "required input invalid"},
        {tic::Error::SerialError, "serial error", Response::DecelerateToHold, false, safe_start},
        {tic::Error::CommandTimeout, "command timeout", Response::DecelerateToHold, false, safe_start},
        {tic::Error::SafeStartViolation, safe_start},
        {tic::Error::ErrLineHigh, "ERR line high"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(sformat("{}{}", each.name, each.response == Response::Deenergize ? ", set to de-energize" : ""));
        TableTime time;
        TicSimulator tic({.steps_per_s = 400.0, .soft_error_response = each.response, .clock = &time.clock});
        const std::unique_ptr<RotationTable> table = connect_to(tic, -3200, 3200, &time);
        TableWatch watch(*table, &time.reports);
        ASSERT_TRUE(watch.until_ready());
        table->send(Energize{true});
        table->send(SetTargetSteps{tic_target_steps(90.0F, -3200, 3200)});
        ASSERT_TRUE(watch.until([&] { return watch.position_deg > 10.0F; }));
        const Instant raised = time.clock.now();
        tic.raise_error(each.error);
        ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }));
        // Told within a second, in the time of Korvel's worker.
        EXPECT_LT(watch.fault_at(0) - raised, 1s);
        // Out of normal operation, a Tic on USB violates its safe start too: its status has both bits.
        const auto status = static_cast<std::uint16_t>(tic::bit(each.error) | tic::bit(tic::Error::SafeStartViolation));
        const std::string expected =
            sformat("The Pololu Tic T825 (USB 1-2) stopped its motor: {} (error status 0x{:04X}){}", each.name, status,
                    each.released ? ", and de-energized it at " : ".");
        EXPECT_THAT(watch.faults.front().en, ::testing::StartsWith(expected));
        EXPECT_EQ(tic.energized(), !each.released);
        const std::string left = sformat("errors: {}", each.left.empty() ? each.name : each.left);
        ASSERT_TRUE(watch.until([&] { return !watch.moving && watch.condition_text == left; })) << watch.condition_text;
        ASSERT_EQ(watch.faults.size(), 1U) << watch.faults.back().en;
        // The cause gone and the Tic started again, the move does not go on by itself.
        const std::int32_t stood = tic.position();
        tic.clear_error(each.error);
        table->send(Energize{true});
        ASSERT_TRUE(watch.until([&] { return watch.condition_text.empty() && watch.energized == true; }));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(tic.position(), stood);
        EXPECT_LT(tic.position(), 1600);
    }
}

TEST(Tic, AMoveGivenUpWhileTheTicBrakesToAHoldDoesNotTurnBackOnTheNextStart) {
    // 400 steps a second braked at 400 a second squared: a second, and 200 steps, after the kill switch.
    TicSimulator tic({.steps_per_s = 400.0, .deceleration_steps_per_s2 = 400.0});
    const std::unique_ptr<RotationTable> table = connect_to(tic);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(Energize{true});
    table->send(SetTargetSteps{3000});
    ASSERT_TRUE(watch.until([&] { return tic.position() > 400; }));
    tic.raise_error(tic::Error::KillSwitchActive);
    ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }));
    const std::int32_t faulted = tic.position();
    (void)watch.until([] { return false; }, 1500ms);
    const std::int32_t stood = tic.position();
    EXPECT_GT(stood, faulted + 50);
    tic.clear_error(tic::Error::KillSwitchActive);
    table->send(Energize{true});
    ASSERT_TRUE(watch.until([&] { return watch.condition_text.empty() && watch.energized == true; }));
    (void)watch.until([] { return false; }, 500ms);
    EXPECT_EQ(tic.position(), stood);
    EXPECT_EQ(tic.targets().back(), stood);
}

TEST(Tic, AnErrorWhoseCauseStaysKeepsTheMotorStoppedThroughAStart) {
    // Low VIN still there: "Energize" and "Exit safe start" do not start the Tic, and nothing turns.
    TicSimulator tic({.steps_per_s = 400.0});
    const std::unique_ptr<RotationTable> table = connect_to(tic);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    table->send(Energize{true});
    table->send(SetTargetSteps{1600});
    ASSERT_TRUE(watch.until([&] { return watch.position_deg > 10.0F; }));
    tic.raise_error(tic::Error::LowVin);
    ASSERT_TRUE(watch.until([&] { return !watch.faults.empty() && !watch.moving; }));
    const std::int32_t stood = tic.position();
    table->send(Energize{true});
    table->send(Energize{true});
    (void)watch.until([] { return false; }, 500ms);
    EXPECT_EQ(watch.condition_text, "errors: low VIN");
    EXPECT_FALSE(tic.energized());
    EXPECT_EQ(tic.position(), stood);
}

TEST(Tic, APositionItIsUnsureOfForACauseOfKorvelsIsTakenAsItsOwnAndAnyOtherLosesTheAngle) {
    // It starts up uncertain of its position, and becomes so again when its motor is released or halted abruptly:
    // causes that Korvel knows of, after which it stands where it stood.
    TicSimulator tic({.steps_per_s = 800.0});
    const std::unique_ptr<RotationTable> table = connect_to(tic);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    ASSERT_TRUE(tic.position_uncertain());
    for (const float target : {45.0F, -22.5F}) {
        table->send(Energize{true});
        table->send(SetTargetSteps{tic_target_steps(target, -3200, 3200)});
        ASSERT_TRUE(watch.until([&] { return !watch.moving && watch.position_deg == target; })) << target;
        EXPECT_FALSE(tic.position_uncertain());
        table->send(Energize{false});
        ASSERT_TRUE(watch.until([&] { return watch.energized == false; }));
    }
    EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
    EXPECT_TRUE(watch.position_known);

    // Its homing, started from its own buttons or program in a move: the move ends at once, its angle unknown.
    table->send(Energize{true});
    table->send(SetTargetSteps{tic_target_steps(90.0F, -3200, 3200)});
    ASSERT_TRUE(watch.until([&] { return watch.position_deg > 0.0F; }));
    tic.start_homing_elsewhere();
    ASSERT_TRUE(watch.until([&] { return !watch.faults.empty() && !watch.moving; }));
    EXPECT_THAT(watch.faults.front().en,
                ::testing::StartsWith("The Pololu Tic T825 (USB 1-2) is no longer sure of its position (position "
                                      "uncertain), and gave its move up: the table's angle is unknown."));
    EXPECT_FALSE(watch.position_known);
    (void)watch.until([] { return false; }, 300ms);
    EXPECT_FALSE(watch.position_known) << "a later position told an angle the Tic is unsure of";
    EXPECT_EQ(watch.faults.size(), 1U);
    table->send(SetZero{});
    ASSERT_TRUE(watch.until([&] { return watch.position_known && watch.position_deg == 0.0F; }));
}

TEST(Tic, ATimeOutOverAStalledTransferIsNamedAsTheTimeOut) {
    // The Tic stops a move it heard nothing about for its second; the next command clears the time-out, and leaves
    // only the safe start violation that followed from it.
    TableTime time;
    TicSimulator tic({.steps_per_s = 400.0, .clock = &time.clock});
    const std::unique_ptr<RotationTable> table = connect_to(tic, -3200, 3200, &time);
    TableWatch watch(*table, &time.reports);
    ASSERT_TRUE(watch.until_ready());
    table->send(Energize{true});
    table->send(SetTargetSteps{tic_target_steps(90.0F, -3200, 3200)});
    ASSERT_TRUE(watch.until([&] { return watch.position_deg > 10.0F; }));
    tic.stall_next_transfer(2500ms);
    ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }, 20s));
    ASSERT_TRUE(tic.timed_out());
    EXPECT_THAT(watch.faults.front().en,
                ::testing::StartsWith("The Pololu Tic T825 (USB 1-2) stopped its motor: command timeout (error "
                                      "status 0x"));
    EXPECT_THAT(watch.faults.front().en, ::testing::Not(::testing::HasSubstr("safe start")));
}

TEST(TicMishaps, EveryErrorAtAnyMomentAndSpeedEndsTheMoveOnItsCauseWithTheAngleTrueOrUnknown) {
    const std::vector<TicMishap> mishaps = every_tic_mishap();
    std::mt19937 random(6772);
    // A move of 90° (1600 steps), braked on a soft error in a quarter of a second.
    for (const double steps_per_s : {400.0, 1200.0, 3000.0})
        for (const TicMishap& mishap : mishaps) {
            // A mishap that lets the motor turn on longer than the move lasts (a command time-out at 3000 steps a
            // second) meets it standing at its target.
            const std::optional<std::int32_t> stops_short =
                step_that_brakes_short_of_1600(steps_per_s, random, mishap.turns_on);
            const std::int32_t at_steps = stops_short.value_or(90);
            SCOPED_TRACE(sformat("{} steps/s, {} at step {}", steps_per_s, mishap.name, at_steps));
            TableTime time;
            TicSimulator tic({.steps_per_s = steps_per_s,
                              .deceleration_steps_per_s2 = 4.0 * steps_per_s,
                              .clock = &time.clock,
                              .energized = mishap.found_energized});
            const std::unique_ptr<RotationTable> table = connect_to(tic, -3200, 3200, &time);
            TableWatch watch(*table, &time.reports);
            ASSERT_TRUE(watch.until_ready());
            if (!mishap.found_energized)
                table->send(Energize{true});
            table->send(SetTargetSteps{1600});
            if (!mishap.strike) {
                ASSERT_TRUE(watch.until([&] { return watch.position_deg == 90.0F && !watch.moving; }, 20s));
                EXPECT_TRUE(watch.faults.empty()) << watch.faults.front().en;
                EXPECT_EQ(tic.position(), 1600);
                continue;
            }
            ASSERT_TRUE(watch.until([&] { return tic.position() >= at_steps; }));
            const Instant struck = time.clock.now();
            mishap.strike(tic);
            if (!stops_short) {
                ASSERT_FALSE(mishap.standing_has.empty()) << "no step brakes short of the target";
                // Told as a fault while it stands in it, or as a mishap once it came and went.
                ASSERT_TRUE(watch.until([&] { return !watch.mishaps.empty() || !watch.faults.empty(); }, 20s));
                const Phrase& told = watch.faults.empty() ? watch.mishaps.front() : watch.faults.front();
                EXPECT_THAT(told.en, ::testing::HasSubstr(std::string(mishap.standing_has)));
                EXPECT_EQ(tic.position(), 1600);
                EXPECT_EQ(watch.position_deg, 90.0F);
                continue;
            }
            ASSERT_TRUE(watch.until([&] { return !watch.faults.empty(); }, 20s));
            EXPECT_THAT(watch.faults.front().en, ::testing::HasSubstr(std::string(mishap.fault_has)));
            if (mishap.within) {
                EXPECT_LT(watch.fault_at(0) - struck, *mishap.within);
            }
            // The move ends on the fault, short of its target, and stays ended; once the motor stands, the angle told
            // is where it stands, or none.
            const auto told_where_it_stands = [&] {
                return !watch.position_known ||
                       std::abs(watch.position_deg - tic_angle_deg(tic.position(), -3200, 3200)) <= 0.1;
            };
            // It is told still moving while it brakes: its stop comes with the angle where it stands.
            ASSERT_TRUE(watch.until([&] { return !watch.moving; }));
            EXPECT_TRUE(told_where_it_stands()) << "stopped at " << watch.position_deg << "°, standing at "
                                                << tic_angle_deg(tic.position(), -3200, 3200) << "°";
            ASSERT_TRUE(watch.until([&] { return !watch.moving && !tic.turning() && told_where_it_stands(); }))
                << "told at " << watch.position_deg << "°, standing at " << tic_angle_deg(tic.position(), -3200, 3200)
                << "°";
            (void)watch.until([] { return false; }, 300ms);
            EXPECT_FALSE(watch.moving);
            EXPECT_FALSE(tic.turning());
            EXPECT_LT(tic.position(), 1600);
            EXPECT_TRUE(told_where_it_stands()) << "told at " << watch.position_deg << "°, standing at "
                                                << tic_angle_deg(tic.position(), -3200, 3200) << "°";
        }
}

/// A state that a Tic may stand in before a move, and what is said of it.
struct TicStandingCase {
    std::string_view name;
    std::function<void(TicSimulator&)> before_connecting;
    std::function<void(TicSimulator&, TableWatch&)> before_moving;
    std::string_view told;                    ///< In a notice or a fault before the move; empty: nothing, and no fault.
    std::string_view told_with_the_move = {}; ///< In a mishap told once the move is asked.
};

TEST(TicStandingStates, AMoveAskedOfAnEnergizedTicLeavesSafeStartAndAnErrorThatCameAndWentIsNamed) {
    // The guide: a Tic controlled over USB stands in safe start after a soft error, or once energized, until it is
    // told to leave it; its "errors occurred" keeps an error that came and went until it is read and cleared.
    const auto energize = [](TicSimulator& tic) { (void)tic.transport()->control_out(tic::energize, 0, 0); };
    // A transfer that stalls a moment longer than the Tic's second: its time-out comes, and the next command clears
    // it some 30 ms later, within one reading, leaving the safe start violation.
    const auto flash_time_out = [](TicSimulator& tic, TableWatch& watch) {
        tic.stall_next_transfer(1030ms);
        ASSERT_TRUE(watch.until([&] { return tic.timed_out(); }, 10s));
        (void)watch.until([] { return false; }, 300ms);
    };
    // The kill switch pressed and let go: the Tic leaves normal operation, and stays in safe start.
    const auto flash_kill_switch = [](TicSimulator& tic) {
        tic.raise_error(tic::Error::KillSwitchActive);
        tic.clear_error(tic::Error::KillSwitchActive);
    };
    const auto started_then_flashed = [&](TicSimulator& tic) {
        energize(tic);
        (void)tic.transport()->control_out(tic::exit_safe_start, 0, 0);
        flash_kill_switch(tic);
    };
    const TicStandingCase cases[] = {
        {"energized before Korvel connected, in safe start", energize, {}, ""},
        {"a command time-out while it stood", {}, flash_time_out, "command timeout"},
        {"an error that came and went before Korvel connected", started_then_flashed, {}, "before Korvel connected"},
        // Just before the move, sooner than the next reading: the move is decided on a fresh one.
        {"the kill switch pressed and let go as the move is asked",
         {},
         [&](TicSimulator& tic, TableWatch&) { flash_kill_switch(tic); },
         "",
         "kill switch active"},
    };
    for (const TicStandingCase& each : cases) {
        SCOPED_TRACE(each.name);
        TableTime time;
        TicSimulator tic({.steps_per_s = 3000.0, .clock = &time.clock});
        if (each.before_connecting)
            each.before_connecting(tic);
        const std::unique_ptr<RotationTable> table = connect_to(tic, -3200, 3200, &time);
        TableWatch watch(*table, &time.reports);
        ASSERT_TRUE(watch.until_ready());
        if (!tic.energized())
            table->send(Energize{true});
        ASSERT_TRUE(watch.until([&] { return watch.energized == true; }));
        if (each.before_moving)
            each.before_moving(tic, watch);
        std::string said;
        // What the reading that found the Tic so said may come just after it.
        (void)watch.until(
            [&] {
                said.clear();
                for (const std::vector<Phrase>* texts : {&watch.notices, &watch.faults})
                    for (const Phrase& text : *texts)
                        said += text.en + "\n";
                return !each.told.empty() && said.contains(each.told);
            },
            each.told.empty() ? 100ms : 2s);
        if (each.told.empty()) {
            EXPECT_TRUE(watch.faults.empty()) << said;
        } else {
            EXPECT_THAT(said, ::testing::HasSubstr(std::string(each.told)));
        }
        const std::size_t faults_before = watch.faults.size();
        table->send(SetTargetSteps{1600});
        ASSERT_TRUE(watch.until([&] { return watch.moving; }));
        ASSERT_TRUE(watch.until([&] { return !watch.moving && !tic.turning(); }, 20s));
        EXPECT_EQ(watch.faults.size(), faults_before) << watch.faults.back().en;
        EXPECT_EQ(tic.position(), 1600);
        EXPECT_EQ(watch.position_deg, 90.0F);
        if (!each.told_with_the_move.empty()) {
            ASSERT_FALSE(watch.mishaps.empty());
            EXPECT_THAT(watch.mishaps.back().en, ::testing::HasSubstr(std::string(each.told_with_the_move)));
        }
    }
}

TEST(Tic, AnUnpluggedTicEndsTheConnection) {
    TicSimulator tic;
    const std::unique_ptr<RotationTable> table = connect_to(tic);
    TableWatch watch(*table);
    ASSERT_TRUE(watch.until_ready());
    tic.unplug();
    ASSERT_TRUE(watch.until([&] { return watch.closed.has_value(); }));
    EXPECT_TRUE(watch.closed->en.starts_with("The Pololu Tic T825 (USB 1-2) was lost: No such device"))
        << watch.closed->en;
}

} // namespace
} // namespace korvel::devices
