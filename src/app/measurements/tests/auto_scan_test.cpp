#include "app/driver_list.h"
#include "app/history/undo.h"
#include "app/measurements/auto_scan.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/ir_window.h"
#include "app/measurements/measurement_list.h"
#include "app/project_files/unsaved_guard.h"
#include "app/tests/support/test_app.h"
#include "devices/rotation_table/tests/support/comxim_simulator.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "devices/rotation_table/tests/support/tic_simulator.h"

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <thread>

namespace korvel::app {
namespace {

using devices::testing::ComXimSimulator;
using devices::testing::GrblSimulator;
using devices::testing::TicSimulator;
using testing::ElementsAre;

class AutoScans : public testing::Test {
protected:
    AutoScans() {
        open_driver_ir_window(app.ir_window_context(), 0);
        DriverIRWindow& record = window().record;
        record.capture.sweep_params.duration_seconds = 1.0;
        record.auto_sweep_min_angle = -30;
        record.auto_sweep_max_angle = 30;
        record.auto_sweep_step_deg = 10;
    }

    IrWindow window() { return {app.ir_window_context(), 0}; }
    TableConnector connector() {
        return {app.rotation_table, app.settings, app.table_hardware, app.wake_up, app.toasts};
    }
    AutoScan& scan() { return app.ir_sessions[0].scan; }

    void connect(devices::TablePort port) {
        connect_rotation_table(connector(), port);
        repeat_until([&] {
            app.advance(std::chrono::milliseconds(20));
            app.frame();
            return app.rotation_table.ready || !app.rotation_table.connected();
        });
        ASSERT_TRUE(app.rotation_table.ready);
    }

    void connect(TicSimulator& tic) {
        app.table_hardware.open_tic =
            [&](const devices::TablePort&) -> PhraseResult<std::unique_ptr<devices::UsbTransport>> {
            return tic.transport();
        };
        connect({"Pololu Tic T825", "usb:1-1", devices::PortKind::PololuTic});
    }

    /// Runs frames until the test holds.
    void run_until(FunctionRef<bool()> done) {
        repeat_until([&] {
            app.advance(std::chrono::milliseconds(20));
            app.frame();
            return done();
        });
    }

    bool at_rest() { return !scan().active && app.rotation_table.return_home.stage == ReturnHome::Stage::Idle; }

    /// Runs frames until the scan is over and the table has come home.
    void run_scan() {
        start_auto_scan(window());
        run_until([&] { return at_rest(); });
    }

    bool moving_to(std::int32_t angle_deg) {
        const auto* moving = std::get_if<scan_state::Moving>(&scan().state);
        return moving && moving->angle_deg == angle_deg;
    }

    /// Runs frames until the scan's capture at the angle stands still in mid-sweep, until `hold(std::nullopt)`. A
    /// capture that ran free could end, and the scan go on, between two looks of a busy machine's test; the move
    /// before it cannot pass unseen, since it lasts 0.5 s of the test's time at the least.
    void hold_the_capture_at(std::int32_t angle_deg) {
        run_until([&] { return moving_to(angle_deg); });
        hold(0.3);
        run_until([&] {
            const auto* measuring = std::get_if<scan_state::Measuring>(&scan().state);
            return measuring && measuring->angle_deg == angle_deg && app.sound->holding();
        });
    }

    /// The captures stand still at this time of their streams, or run free.
    void hold(std::optional<double> at_s) {
        app.sound->with_rig([&](audio::VirtualRig& rig) { rig.hold_at_s = at_s; });
    }

    std::vector<std::int32_t> measured_angles() const {
        std::vector<std::int32_t> angles;
        for (const project::OffAxisMeasurement& measurement : app.project.speakers.front().measurements) {
            // The table's own word, which a Tic's whole steps may put a little off.
            EXPECT_NEAR(measurement.measured_angle_deg.value_or(1e9), measurement.horizontal_angle, 0.01);
            angles.push_back(measurement.horizontal_angle);
        }
        std::ranges::sort(angles);
        return angles;
    }

    TestApp app;
};

/// A ComXim table whose worker stands at once at every angle that it is sent to, and says besides what the test gives
/// it to say, as the table's own worker would between two frames.
class ScriptedTable {
public:
    explicit ScriptedTable(RotationTableState& table) : table_(table) {
        table.link = std::make_unique<devices::RotationTable>(
            devices::RotationTableKind::ComXim, "korvel-scripted",
            [this](const devices::WorkerEnds& ends, std::stop_token stop) -> Phrase {
                ends.report(devices::Ready{});
                ends.report(devices::Position{0.0F});
                ends.report(devices::Moving{false});
                while (!stop.stop_requested() && !ends.commands->exhausted()) {
                    if (const std::optional<devices::TableCommand> command =
                            ends.commands->receive_for(std::chrono::milliseconds(2)))
                        if (const auto* go = std::get_if<devices::GoToAngle>(&*command)) {
                            ends.report(devices::Moving{true});
                            ends.report(devices::Position{go->angle_deg});
                            ends.report(devices::Moving{false});
                        }
                    for (devices::TableReport& report : to_say_.drain()) {
                        ends.report(std::move(report));
                        ++said_;
                    }
                }
                return {};
            },
            WakeUp{});
    }
    ScriptedTable(const ScriptedTable&) = delete;
    ScriptedTable& operator=(const ScriptedTable&) = delete;
    ~ScriptedTable() { table_.link.reset(); }

    /// Has the worker say it, and waits until it did: the report waits for the next frame.
    void say(devices::TableReport report) {
        const std::size_t before = said_;
        to_say_.send(std::move(report));
        repeat_until([&] { return said_ > before; });
    }

private:
    RotationTableState& table_;
    Channel<devices::TableReport> to_say_;
    std::atomic<std::size_t> said_ = 0;
};

devices::Mishap late_arrival() {
    return {Phrase::same("The ComXim turntable said a second time that its rotation ended."), true};
}

class ScansOfAScriptedTable : public AutoScans {
protected:
    ScansOfAScriptedTable() {
        app.settings.rotation_table_comxim.settling_s = 1.0F;
        run_until([&] { return app.rotation_table.ready; });
    }

    void hold_the_capture_at_10() {
        start_auto_scan(window());
        hold_the_capture_at(10);
    }

    /// Lets the capture end on its thread, with no frame: the next frame lands it.
    void let_the_capture_end() {
        hold(std::nullopt);
        repeat_until([&] { return app.ir_sessions[0].capture.capture_status() == capture::CaptureState::Complete; });
    }

    ScriptedTable table{app.rotation_table};
};

TEST_F(ScansOfAScriptedTable, ACaptureThatEndsAsTheTableArrivesLateIsTakenAgainNotStored) {
    hold_the_capture_at_10();
    let_the_capture_end();
    table.say(late_arrival());
    app.frame();
    EXPECT_THAT(measured_angles(), ElementsAre(0));
    EXPECT_TRUE(std::holds_alternative<scan_state::Settling>(scan().state));
    run_until([&] { return at_rest(); });
    EXPECT_EQ(scan().last_error, std::nullopt);
    EXPECT_THAT(measured_angles(), ElementsAre(-30, -20, -10, 0, 10, 20, 30));
}

TEST_F(ScansOfAScriptedTable, ACaptureThatEndsAsTheTableFaultsIsNotStored) {
    hold_the_capture_at_10();
    let_the_capture_end();
    table.say(devices::Fault{Phrase::same("The ComXim turntable paused inside its rotation to 10.0°."), true});
    app.frame();
    run_until([&] { return at_rest(); });
    EXPECT_THAT(scan().last_error, testing::Optional(testing::StartsWith("the turntable reported a fault at 10°")));
    EXPECT_THAT(measured_angles(), ElementsAre(0));
}

TEST_F(ScansOfAScriptedTable, ATableThatArrivesLateDuringACaptureIsMeasuredAgainOnceItStands) {
    hold_the_capture_at_10();
    table.say(late_arrival());
    app.frame();
    EXPECT_FALSE(app.ir_sessions[0].capture.measuring());
    EXPECT_TRUE(std::holds_alternative<scan_state::Settling>(scan().state));
    hold(std::nullopt);
    run_until([&] { return at_rest(); });
    EXPECT_THAT(measured_angles(), ElementsAre(-30, -20, -10, 0, 10, 20, 30));
}

TEST_F(ScansOfAScriptedTable, AMeasurementDuringWhichTheTableArrivedLateIsNotStored) {
    const auto kept = [&] {
        return std::ranges::count_if(
            app.project.speakers.front().measurements,
            [](const project::OffAxisMeasurement& measurement) { return !measurement.raw_spk_ir.empty(); });
    };
    hold(0.3);
    start_measurement(window());
    run_until([&] { return app.sound->holding(); });
    table.say(late_arrival());
    hold(std::nullopt);
    run_until([&] { return !app.ir_sessions[0].capture.measuring(); });
    EXPECT_EQ(kept(), 0);
    EXPECT_THAT(app.ir_sessions[0].capture_rejection,
                testing::Optional(testing::HasSubstr("turned under the capture")));

    // Measured again once it stands, it is stored.
    start_measurement(window());
    run_until([&] { return !app.ir_sessions[0].capture.measuring(); });
    EXPECT_EQ(kept(), 1);
}

TEST_F(AutoScans, MeasureEachAngleOnGrblAndComeHome) {
    GrblSimulator board({.time_scale = 50.0});
    connect({board.path(), board.path(), devices::PortKind::Serial});
    run_scan();
    EXPECT_THAT(board.targets(), ElementsAre(0, 10, 20, 30, -10, -20, -30, 0));
    EXPECT_THAT(measured_angles(), ElementsAre(-30, -20, -10, 0, 10, 20, 30));
    EXPECT_EQ(scan().last_error, std::nullopt);
    EXPECT_THAT(app.toast_texts(), testing::Contains("Auto-scan complete"));

    // A second scan of the same range has nothing to do, and the table stays where it is.
    start_auto_scan(window());
    EXPECT_FALSE(scan().active);
    EXPECT_EQ(board.targets().size(), 8U);
    EXPECT_THAT(app.toast_texts(), testing::Contains("All angles already measured"));
}

/// A scan on a GRBL table, with the undo history around it.
class ScanSteps : public AutoScans {
protected:
    ScanSteps() {
        window().record.capture.sweep_params.duration_seconds = 0.2;
        connect({board.path(), board.path(), devices::PortKind::Serial});
    }

    bool undo() {
        const bool restored = apply_undo(app.history_context());
        app.run_until_at_rest();
        return restored;
    }
    bool redo() {
        const bool restored = apply_redo(app.history_context());
        app.run_until_at_rest();
        return restored;
    }

    GrblSimulator board{{.time_scale = 50.0}};
};

TEST_F(ScanSteps, AScanOfMoreAnglesThanTheHistoryHoldsIsOneStepAfterTheEditsBeforeIt) {
    const double gain_before = app.project.speakers[0].gain;
    for (const double gain_db : {-1.0, -2.0, -3.0})
        app.edit([&](project::Project& project) { project.speakers[0].gain = gain_db; });
    ASSERT_EQ(app.history.undo_steps(), 3U);
    window().record.auto_sweep_min_angle = 0;
    window().record.auto_sweep_max_angle = 55;
    window().record.auto_sweep_step_deg = 1;
    run_scan();
    app.run_until_at_rest();
    ASSERT_EQ(measured_angles().size(), 56U);
    EXPECT_EQ(app.history.undo_steps(), 4U);

    ASSERT_TRUE(undo());
    EXPECT_FALSE(has_ir(app.project.speakers[0]));
    EXPECT_EQ(app.project.speakers[0].gain, -3.0);
    ASSERT_TRUE(redo());
    EXPECT_EQ(measured_angles().size(), 56U);
    ASSERT_TRUE(undo());
    for (const double gain_db : {-2.0, -1.0, gain_before}) {
        ASSERT_TRUE(undo());
        EXPECT_EQ(app.project.speakers[0].gain, gain_db);
    }
    EXPECT_FALSE(undo());
}

TEST_F(ScanSteps, AStoppedScanIsOneStepOfWhatItStoredAndTheNextScanOneMore) {
    start_auto_scan(window());
    hold_the_capture_at(20);
    // The angles are committed as they come, while the scan goes on: the two stored before the capture that holds,
    // however late their recompute lets the commit come.
    run_until([&] { return app.history.baseline().speakers[0].measurements.size() == 2; });
    EXPECT_TRUE(scan().active);
    stop_measurement(window(), stopped_by_space);
    hold(std::nullopt);
    run_until([&] { return at_rest(); });
    app.run_until_at_rest();
    EXPECT_THAT(measured_angles(), ElementsAre(0, 10));
    EXPECT_EQ(app.history.undo_steps(), 1U);

    run_scan();
    app.run_until_at_rest();
    EXPECT_THAT(measured_angles(), ElementsAre(-30, -20, -10, 0, 10, 20, 30));
    EXPECT_EQ(app.history.undo_steps(), 2U);
    ASSERT_TRUE(undo());
    EXPECT_THAT(measured_angles(), ElementsAre(0, 10));
    ASSERT_TRUE(undo());
    EXPECT_FALSE(has_ir(app.project.speakers[0]));
    ASSERT_TRUE(redo());
    ASSERT_TRUE(redo());
    EXPECT_THAT(measured_angles(), ElementsAre(-30, -20, -10, 0, 10, 20, 30));
}

/// A moment of a scan at 10°, at which the user stops it.
enum class StopMoment : std::uint8_t { Turning, Settling, Capturing, CaptureEndedUnlanded };

class StoppedScans : public ScanSteps, public testing::WithParamInterface<StopMoment> {
protected:
    void reach(StopMoment moment) {
        hold_the_capture_at_or_before(moment);
        if (moment == StopMoment::CaptureEndedUnlanded) {
            // It ends on its thread between two frames: the next frame would land it.
            hold(std::nullopt);
            repeat_until(
                [&] { return app.ir_sessions[0].capture.capture_status() == capture::CaptureState::Complete; });
        }
    }

private:
    void hold_the_capture_at_or_before(StopMoment moment) {
        switch (moment) {
        case StopMoment::Turning: return run_until([&] { return moving_to(10); });
        case StopMoment::Settling:
            return run_until([&] {
                const auto* settling = std::get_if<scan_state::Settling>(&scan().state);
                return settling && settling->angle_deg == 10;
            });
        case StopMoment::Capturing:
        case StopMoment::CaptureEndedUnlanded: return hold_the_capture_at(10);
        }
    }
};

/// Stopped at any moment, the scan and the table come to rest at 0°, and the scan is one step of what it stored: a
/// capture that had ended whole is kept with it.
TEST_P(StoppedScans, ComeToRestAtZeroAsOneStepOfWhatWasStored) {
    start_auto_scan(window());
    reach(GetParam());
    stop_measurement(window(), stopped_by_space);
    hold(std::nullopt);
    run_until([&] { return at_rest() && !board.moving(); });
    app.run_until_at_rest();
    EXPECT_EQ(scan().last_error, stopped_by_space);
    EXPECT_THAT(board.targets(), ElementsAre(0, 10, 0));
    EXPECT_NEAR(board.position_deg(), 0.0, 1e-9);
    if (GetParam() == StopMoment::CaptureEndedUnlanded)
        EXPECT_THAT(measured_angles(), ElementsAre(0, 10));
    else
        EXPECT_THAT(measured_angles(), ElementsAre(0));
    EXPECT_EQ(app.history.undo_steps(), 1U);
    ASSERT_TRUE(undo());
    EXPECT_FALSE(has_ir(app.project.speakers[0]));
}

std::string stop_moment_name(const testing::TestParamInfo<StopMoment>& param_info) {
    constexpr std::array names{"Turning", "Settling", "Capturing", "CaptureEndedUnlanded"};
    return names.at(static_cast<std::size_t>(param_info.param));
}

INSTANTIATE_TEST_SUITE_P(ScanSteps, StoppedScans,
                         testing::Values(StopMoment::Turning, StopMoment::Settling, StopMoment::Capturing,
                                         StopMoment::CaptureEndedUnlanded),
                         stop_moment_name);

/// The scan goes on after an undo, which took back what it had stored: what it stores from then on is a step of its
/// own.
TEST_F(ScanSteps, AnUndoDuringAScanTakesBackWhatItStoredSoFar) {
    start_auto_scan(window());
    hold_the_capture_at(20);
    ASSERT_TRUE(apply_undo(app.history_context()));
    EXPECT_FALSE(has_ir(app.project.speakers[0]));
    hold(std::nullopt);
    run_until([&] { return at_rest(); });
    app.run_until_at_rest();
    std::vector<std::int32_t> stored;
    for (const project::OffAxisMeasurement& measurement : app.project.speakers[0].measurements)
        if (!measurement.raw_spk_ir.empty())
            stored.push_back(measurement.horizontal_angle);
    EXPECT_THAT(stored, testing::UnorderedElementsAre(-30, -20, -10, 20, 30));
    EXPECT_EQ(app.history.undo_steps(), 1U);
    ASSERT_TRUE(undo());
    EXPECT_FALSE(has_ir(app.project.speakers[0]));
    EXPECT_FALSE(undo());
}

TEST_F(AutoScans, ReleaseATicsMotorAfterTheScanWhenTheSettingsSaySo) {
    TicSimulator tic({.steps_per_s = 40000.0});
    app.settings.rotation_table_deenergize_after_scan = true;
    window().record.auto_sweep_min_angle = 0;
    window().record.auto_sweep_max_angle = 20;
    connect(tic);
    run_scan();
    // 105600 steps a half turn: 10° is 5867 of them.
    EXPECT_THAT(tic.targets(), ElementsAre(0, 5867, 11733, 0));
    EXPECT_THAT(measured_angles(), ElementsAre(0, 10, 20));
    EXPECT_FALSE(tic.timed_out());
    EXPECT_FALSE(app.rotation_table.energized);
    repeat_until([&] { return !tic.energized(); });
}

TEST_F(AutoScans, AnErrorOfTheTicOnTheWayStopsTheScanWithItsName) {
    // 105600 steps a half turn at 20000 steps a second: 10° in 0.3 s.
    TicSimulator tic({.steps_per_s = 20000.0});
    connect(tic);
    start_auto_scan(window());
    bool raised = false;
    run_until([&] {
        const auto* moving = std::get_if<scan_state::Moving>(&scan().state);
        if (!raised && moving && moving->angle_deg == 20 && tic.position() > 7000) {
            tic.raise_error(devices::tic::Error::LowVin);
            raised = true;
        }
        return !scan().active;
    });
    EXPECT_THAT(scan().last_error,
                testing::Optional(testing::StartsWith("the turntable reported a fault on its way to 20°: The Pololu "
                                                      "Tic T825 stopped its motor: low VIN")));
    EXPECT_THAT(measured_angles(), ElementsAre(0, 10));
    EXPECT_LT(tic.position(), 11733);
}

TEST_F(AutoScans, AStoppedScanLeavesNoTableAngleToTheNextCapture) {
    GrblSimulator board({.time_scale = 50.0});
    connect({board.path(), board.path(), devices::PortKind::Serial});
    start_auto_scan(window());
    hold_the_capture_at(0);
    stop_measurement(window(), stopped_by_space);
    EXPECT_FALSE(scan().active);
    EXPECT_EQ(scan().last_error, "stopped in Korvel (Space)");
    hold(std::nullopt);

    start_measurement(window(), MeasurementAxis::Horizontal, 0);
    run_until([&] { return !app.ir_sessions[0].capture.measuring(); });
    ASSERT_EQ(app.project.speakers.front().measurements.size(), 1U);
    EXPECT_EQ(app.project.speakers.front().measurements.front().measured_angle_deg, std::nullopt);
}

TEST_F(AutoScans, WithoutATableEveryMoveTimesOutAndNothingIsMeasured) {
    start_auto_scan(window());
    ASSERT_TRUE(scan().active);
    app.advance(std::chrono::seconds(31));
    EXPECT_FALSE(scan().active);
    EXPECT_EQ(scan().last_error, "the turntable did not reach its angle within 30 s");
    EXPECT_FALSE(has_ir(app.project.speakers.front()));
}

/// A way for a scan to end before its last angle, other than a fault of the table.
struct ScanEnd {
    std::string name;
    std::function<void(TestApp&)> end;
};

class EndedScans : public AutoScans, public testing::WithParamInterface<ScanEnd> {};

TEST_P(EndedScans, SendTheTableHomeAndReleaseTheTicsMotor) {
    TicSimulator tic({.steps_per_s = 40000.0});
    app.settings.rotation_table_deenergize_after_scan = true;
    connect(tic);
    // An undo step to go back to: a second driver, added before the scan.
    app.edit([](project::Project& project) { project.speakers.emplace_back(); });
    start_auto_scan(window());
    hold_the_capture_at(10);

    GetParam().end(app);
    EXPECT_FALSE(app.ir_sessions[0].scan.active);
    hold(std::nullopt);
    run_until([&] { return app.rotation_table.return_home.stage == ReturnHome::Stage::Idle; });
    EXPECT_THAT(tic.targets(), ElementsAre(0, 5867, 0));
    EXPECT_FALSE(app.rotation_table.energized);
    repeat_until([&] { return !tic.energized(); });
}

INSTANTIATE_TEST_SUITE_P(
    AutoScans, EndedScans,
    testing::Values(ScanEnd{"WindowClosed",
                            [](TestApp& app) {
                                close_driver_ir_window({app.ir_window_context(), 0});
                            }},
                    ScanEnd{"DriverRemoved",
                            [](TestApp& app) { app.editing.changed |= remove_driver(app.driver_list(), 0); }},
                    // Back to before the second driver, past the captures stored meanwhile.
                    ScanEnd{"Undo",
                            [](TestApp& app) {
                                while (app.project.speakers.size() > 1)
                                    ASSERT_TRUE(apply_undo(app.history_context()));
                            }},
                    ScanEnd{"OtherProjectOpened", [](TestApp& app) { app.open(project::Project{}); }}),
    [](const testing::TestParamInfo<ScanEnd>& param_info) { return param_info.param.name; });

TEST_F(AutoScans, ALostComXimLinkEndsTheScanWithItsMessageAndKeepsOnlyWholeMeasurements) {
    ComXimSimulator table({.time_scale = 100.0, .lost_after_turns = 2});
    app.table_hardware.comxim_fastest_seconds_a_turn = table.hardware().comxim_fastest_seconds_a_turn;
    app.settings.rotation_table_comxim_address = sformat("127.0.0.1:{}", table.port());
    ASSERT_TRUE(connect_comxim_wifi(connector()));
    run_until([&] { return app.rotation_table.ready; });
    run_scan();
    EXPECT_THAT(scan().last_error, testing::Optional(testing::AllOf(
                                       testing::StartsWith("the turntable reported a fault on its way to 20°"),
                                       testing::HasSubstr("was lost"))));
    EXPECT_THAT(measured_angles(), ElementsAre(0, 10));
    // The worker reports the fault, then its end: the two may come in separate frames.
    run_until([&] { return !app.rotation_table.connected(); });
}

TEST_F(AutoScans, ACaptureRefusedForItsRateStopsTheScanAndSendsTheTableHome) {
    GrblSimulator board({.time_scale = 50.0});
    connect({board.path(), board.path(), devices::PortKind::Serial});
    // A measurement at another rate than the captures, outside the scan's range.
    start_measurement(window(), MeasurementAxis::Horizontal, 90);
    run_until([&] { return !app.ir_sessions[0].capture.measuring(); });
    app.project.speakers.front().init_fs = 44100;

    run_scan();
    EXPECT_THAT(scan().last_error, testing::Optional(testing::StartsWith("the capture at 0° was rejected")));
    // The reason goes inside a sentence that ends it, as the assistant's wait_for_scan says it.
    EXPECT_THAT(scan().last_error, testing::Optional(testing::Not(testing::EndsWith("."))));
    EXPECT_THAT(board.targets(), ElementsAre(0, 0));
    for (const project::OffAxisMeasurement& measurement : app.project.speakers.front().measurements)
        EXPECT_TRUE(measurement.horizontal_angle == 90 || measurement.raw_spk_ir.empty())
            << measurement.horizontal_angle;
}

TEST_F(AutoScans, AGrblMoveOfHalfATurnHasTheTimeItNeedsAtSixDegreesASecond) {
    GrblSimulator board({.time_scale = 20.0});
    connect({board.path(), board.path(), devices::PortKind::Serial});
    window().record.auto_sweep_min_angle = -90;
    window().record.auto_sweep_max_angle = 90;
    window().record.auto_sweep_step_deg = 90;
    // The simulated board turns faster than a real one: the clock stands still while it turns, so that only the time
    // that the test lets pass counts against the deadline.
    const auto run_turning = [&](FunctionRef<bool()> done) {
        repeat_until([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (app.rotation_table.moving)
                app.frame();
            else
                app.advance(std::chrono::milliseconds(20));
            return done();
        });
    };
    start_auto_scan(window());
    run_turning([&] {
        const auto* moving = std::get_if<scan_state::Moving>(&scan().state);
        return !scan().active || (moving && moving->angle_deg == -90);
    });
    ASSERT_TRUE(scan().active) << scan().last_error.value_or("");
    // From 90° to -90°: 180 / 6 + 3 s, and 0.03 s more for the ramps at the board's 200 °/s² ($120); 31 s pass
    // before the board has gone far.
    EXPECT_NEAR(scan().deadline_s, 33.03, 1e-9);
    app.advance(std::chrono::seconds(31));
    EXPECT_TRUE(scan().active) << scan().last_error.value_or("");
    run_turning([&] { return at_rest(); });
    EXPECT_EQ(scan().last_error, std::nullopt);
    EXPECT_THAT(board.targets(), ElementsAre(0, 90, -90, 0));
    EXPECT_THAT(measured_angles(), ElementsAre(-90, 0, 90));
}

TEST_F(AutoScans, AskingToQuitStopsTheScanAndTheTableWhereItIs) {
    GrblSimulator board({.time_scale = 2.0});
    connect({board.path(), board.path(), devices::PortKind::Serial});
    app.edit([](project::Project& project) { project.speakers[0].gain = -3; });
    start_auto_scan(window());
    run_until([&] { return moving_to(10); });
    run_until([&] { return board.position_deg() > 2.0; });
    request_action(app.project_replacement(), Quit{});
    EXPECT_FALSE(scan().active);
    EXPECT_EQ(scan().last_error, std::string(stopped_for_exit));
    ASSERT_TRUE(app.guard.pending_action); // The question waits, and the table does not turn meanwhile.
    run_until([&] { return board.realtime_commands() == "!\x18" && !board.moving(); });
    EXPECT_LT(board.position_deg(), 10.0);
    EXPECT_THAT(board.targets(), ElementsAre(0, 10));
}

TEST_F(AutoScans, AVerticalScanLyingOnTheRightSideTurnsTheTableTheOtherWay) {
    GrblSimulator board({.time_scale = 50.0});
    connect({board.path(), board.path(), devices::PortKind::Serial});
    project::SpeakerGeometry& geometry = app.project.speaker_geometry;
    const std::uint32_t box = geometry.add_enclosure("Box");
    geometry.find_enclosure(box)->vertical.lying_on = project::LyingSide::Right;
    app.project.speakers.front().enclosure_id = box;
    window().record.selected_axis_is_horizontal = false;
    window().record.auto_sweep_min_angle = -20;
    window().record.auto_sweep_max_angle = 20;
    run_scan();
    EXPECT_THAT(board.targets(), ElementsAre(0, -10, -20, 10, 20, 0));
    std::vector<std::pair<std::int32_t, double>> stored;
    for (const project::OffAxisMeasurement& measurement : app.project.speakers.front().measurements)
        stored.emplace_back(measurement.vertical_angle, measurement.measured_angle_deg.value_or(1e9));
    std::ranges::sort(stored);
    EXPECT_THAT(stored, ElementsAre(testing::Pair(-20, -20.0), testing::Pair(-10, -10.0), testing::Pair(0, 0.0),
                                    testing::Pair(10, 10.0), testing::Pair(20, 20.0)));
}

} // namespace
} // namespace korvel::app
