#include "app/measurements/auto_scan.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/ir_window.h"
#include "app/measurements/measurement_list.h"
#include "app/tests/support/test_app.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "devices/rotation_table/tests/support/tic_simulator.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using devices::testing::GrblSimulator;
using devices::testing::TicSimulator;
using testing::ElementsAre;

class AutoScans : public testing::Test {
protected:
    AutoScans() {
        open_driver_ir_window(app, 0);
        DriverIRWindow& record = window().record;
        record.capture.sweep_params.duration_seconds = 1.0;
        record.auto_sweep_min_angle = -30;
        record.auto_sweep_max_angle = 30;
        record.auto_sweep_step_deg = 10;
    }

    IrWindow window() { return {app, 0}; }
    AutoScan& scan() { return app.ir_sessions[0].scan; }

    void connect(devices::TablePort port) {
        connect_rotation_table(app, port);
        repeat_until([&] {
            app.advance(std::chrono::milliseconds(20));
            app.frame();
            return app.rotation_table.ready || !app.rotation_table.connected();
        });
        ASSERT_TRUE(app.rotation_table.ready);
    }

    /// Runs frames until the scan is over and the table has come home.
    void run_scan() {
        start_auto_scan(window());
        repeat_until([&] {
            app.advance(std::chrono::milliseconds(20));
            app.frame();
            return !scan().active && app.rotation_table.return_home.stage == ReturnHome::Stage::Idle;
        });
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

TEST_F(AutoScans, ReleaseATicsMotorAfterTheScanWhenTheSettingsSaySo) {
    TicSimulator tic({.steps_per_s = 40000.0});
    app.table_hardware.open_tic = [&](const devices::TablePort&) -> Result<std::unique_ptr<devices::UsbTransport>> {
        return tic.transport();
    };
    app.settings.rotation_table_deenergize_after_scan = true;
    window().record.auto_sweep_min_angle = 0;
    window().record.auto_sweep_max_angle = 20;
    connect({"Pololu Tic T825", "usb:1-1", devices::PortKind::PololuTic});
    run_scan();
    // 105600 steps a half turn: 10° is 5867 of them.
    EXPECT_THAT(tic.targets(), ElementsAre(0, 5867, 11733, 0));
    EXPECT_THAT(measured_angles(), ElementsAre(0, 10, 20));
    EXPECT_FALSE(tic.timed_out());
    EXPECT_FALSE(app.rotation_table.energized);
    repeat_until([&] { return !tic.energized(); });
}

TEST_F(AutoScans, AStoppedScanLeavesNoTableAngleToTheNextCapture) {
    GrblSimulator board({.time_scale = 50.0});
    connect({board.path(), board.path(), devices::PortKind::Serial});
    start_auto_scan(window());
    repeat_until([&] {
        app.advance(std::chrono::milliseconds(20));
        app.frame();
        return app.ir_sessions[0].capture.measuring();
    });
    stop_measurement(window(), stopped_by_space);
    EXPECT_FALSE(scan().active);
    EXPECT_EQ(scan().last_error, "stopped in Korvel (Space)");

    start_measurement(window(), MeasurementAxis::Horizontal, 0);
    repeat_until([&] {
        app.advance(std::chrono::milliseconds(20));
        app.frame();
        return !app.ir_sessions[0].capture.measuring();
    });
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

} // namespace
} // namespace korvel::app
