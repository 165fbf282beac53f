#include "agent/measurements/measure_tool.h"
#include "agent/tests/support/assistant_app.h"
#include "app/driver_list.h"
#include "app/measurements/ir_window.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using devices::testing::GrblSimulator;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

/// Two drivers not measured yet, a sound card whose output comes back on its input, and a GRBL turntable.
struct ScanTools : testing::Test, AssistantApp {
    ScanTools() {
        open(fixtures::loudspeaker({project::new_driver(0), project::new_driver(1)}));
        table_hardware.list_ports = [this] {
            return std::vector<devices::TablePort>{{"GRBL board", board.path(), devices::PortKind::Serial}};
        };
        table_hardware.rules_installed = [] { return true; };
    }

    void connect() { ok("set_turntable", R"({"connect": true})"); }

    GrblSimulator board{{.time_scale = 50.0}};
};

constexpr std::string_view scan_of_driver_1 = R"({"driver": 1, "min_angle": -30, "max_angle": 30, "step": 10})";

TEST_F(ScanTools, AScanMeasuresEachAngleOnceAllowed) {
    EXPECT_EQ(refused("measure_turntable", scan_of_driver_1),
              "No turntable is connected: the user connects it in Korvel (Settings > Rotation Table).");
    connect();
    // With a 5 s sweep each angle counts 15 s.
    EXPECT_EQ(
        call("measure_turntable", scan_of_driver_1),
        fail("asked: \u201CClaude\u201D wants to measure Driver 1 on the turntable: 7 angles from -30° to 30° by 10° "
             "(horizontal). The table will turn; this is the only question for the whole scan.\nAbout 2 min. "
             "Space or Stop in the Impulse Response Management window stops the scan."));
    windows.speaker_ir_windows[0].capture.sweep_params.duration_seconds = 1.0;
    const Reply started = allow();
    ASSERT_TRUE(started) << started.error();
    EXPECT_THAT(*started, StartsWith("The scan of Driver 1 started: 7 angles, about 1 min."));

    EXPECT_THAT(ok("wait_for_scan", R"({"max_wait_s": 0})"),
                StartsWith("The scan of Driver 1 (horizontal) runs: 0 of 7 angles measured in 0 s, about 1 min "
                           "left."));
    app::repeat_until([&] {
        advance(std::chrono::milliseconds(20));
        frame();
        return !ir_sessions[0].scan.active;
    });
    const std::string progress = ok("wait_for_scan");
    // A scan that ended on a fault may have no link left to send the table home: the test ends on its reason.
    ASSERT_THAT(progress, StartsWith("The scan of Driver 1 (horizontal) ended: all 7 angles measured, in "));
    // Without a timing reference the answer tells where the last capture arrived: a wire's, at once.
    EXPECT_THAT(progress, HasSubstr(" Timing of the last capture: arrival +0.0 ms ± 15.0 ms (no timing reference). "));
    // The table was sent home at the end.
    app::repeat_until([&] { return board.targets().size() == 8; });
    EXPECT_THAT(board.targets(), ElementsAre(0, 10, 20, 30, -10, -20, -30, 0));
    for (const project::OffAxisMeasurement& measurement : project.speakers[0].measurements)
        EXPECT_EQ(measurement.measured_angle_deg, measurement.horizontal_angle);
    EXPECT_EQ(ok("measure_turntable", scan_of_driver_1),
              "Every angle from -30° to 30° by 10° is already measured for Driver 1: nothing to do.");
}

TEST_F(ScanTools, ADriverDeletedWhileTheUserWasAskedIsNotScanned) {
    connect();
    ASSERT_FALSE(call("measure_turntable", R"({"driver": 2, "min_angle": 0, "max_angle": 10})"));
    editing.changed |= app::remove_driver(driver_list(), 1);
    EXPECT_EQ(allow(), fail("The driver was removed or moved while the user was asked: ask again."));
    EXPECT_TRUE(board.targets().empty());
}

TEST_F(ScanTools, AScanStartedWhileTheUserWasAskedTurnsTheTableNoFurther) {
    connect();
    ASSERT_FALSE(call("measure_turntable", R"({"driver": 1, "min_angle": 0, "max_angle": 10})"));
    // Meanwhile the user starts a scan of the same driver in its IR window.
    app::open_driver_ir_window(ir_window_context(), 0);
    windows.speaker_ir_windows[0].auto_sweep_min_angle = 0;
    windows.speaker_ir_windows[0].auto_sweep_max_angle = 20;
    app::start_auto_scan({ir_window_context(), 0});
    EXPECT_EQ(allow(),
              fail("Driver 1 is already being measured, or waits for the user's answer in its IR Management window."));
    // The user's scan goes on as the user set it.
    EXPECT_EQ(ir_sessions[0].scan.queue.size(), 3U);
    EXPECT_EQ(windows.speaker_ir_windows[0].auto_sweep_max_angle, 20);
}

TEST_F(ScanTools, RefusesWhatCannotBeScanned) {
    connect();
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"driver": 1, "min_angle": 10})", "The scan goes through 0°: min_angle ≤ 0 ≤ max_angle."},
        {R"({"driver": 1, "step": 91})", "step 91: a whole number of degrees, from 1 to 90."},
        {R"({"driver": 1, "step": 2.5})",
         "failed to deserialize parameters: `step`: invalid value: floating point `2.5`, expected a whole number"},
        {R"({"driver": 1, "plane": "up"})", "plane up: horizontal or vertical."},
    };
    for (const auto& [arguments, refusal] : cases)
        EXPECT_EQ(refused("measure_turntable", arguments), refusal) << arguments;
    EXPECT_EQ(refused("wait_for_scan"),
              "No turntable scan was started by the assistant since Korvel opened. get_status shows what runs.");
    EXPECT_TRUE(board.targets().empty());
}

} // namespace
} // namespace korvel::agent
