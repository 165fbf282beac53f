#include "agent/curves/tests/support/curve_rig.h"
#include "agent/reading/tests/support/reading_rig.h"
#include "app/measurements/ir_session.h"
#include "app/state/app_state.h"
#include "devices/dsp3/upload_run.h"
#include "engine/driver/tests/support/measured_driver.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

/// A curve table heads the unit of the values under it: dB SPL for what Korvel captured with an SPL calibration on,
/// relative dB for anything else, measurement by measurement.
namespace korvel::agent {
namespace {

using namespace engine::fixtures;
using testing::HasSubstr;

constexpr std::string_view spl = "\nMagnitude in dB SPL (an SPL calibration is on); ";
constexpr std::string_view relative =
    "\nMagnitude in dB, relative (no SPL calibration): compare levels, don't read them as SPL; ";

/// How one measurement came to be, and whether its driver's SPL calibration is on.
struct Kind {
    std::string_view name;
    bool captured;
    bool calibration_on;
    std::string_view unit;
};

constexpr Kind kinds[] = {
    {"captured, calibrated", true, true, spl},
    {"imported, calibration on", false, true, relative},
    {"captured, calibration off", true, false, relative},
    {"imported, calibration off", false, false, relative},
};

/// A two-way whose woofer holds its on-axis of one kind and an off-axis at 30° of another.
project::Project woofer_of(const Kind& on_axis, const Kind& off_axis) {
    project::Project project = two_way();
    project::Driver& woofer = project.speakers[0];
    woofer.spl_calibration = project::SplCalibration{.full_scale_spl_db = 110.0, .enabled = on_axis.calibration_on};
    woofer.measurements.front().ir_captured_via_software = on_axis.captured;
    measure(woofer, {30, 0}, pulse(100)).ir_captured_via_software = off_axis.captured;
    return project;
}

/// The curve tools on their own slice, and the reading tools on theirs, of one project with no application.
struct LevelUnits : testing::Test, CurveRig {
    app::IrSessions ir_sessions{companions};
    devices::dsp3::UploadState dsp3_upload;

    ReadingToolsSlice reading() { return reading_slice(*this, session, ir_sessions, dsp3_upload); }

    /// The text of a reading tool; a refusal fails the test.
    std::string read(std::string_view tool, std::string_view arguments = "{}") {
        const Reply reply = call_in(reading_tools(), reading(), tool, arguments);
        if (!reply)
            report_unexpected_reply(tool, arguments, "refused: " + reply.error());
        return reply.value_or("");
    }
};

/// Every pair of kinds on one driver: each table of one measurement heads its own unit, whatever the other one is.
TEST_F(LevelUnits, EachMeasurementsTableHeadsItsOwnUnit) {
    for (const Kind& on_axis : kinds)
        for (const Kind& off_axis : kinds) {
            if (on_axis.calibration_on != off_axis.calibration_on)
                continue; // One driver has one calibration.
            SCOPED_TRACE(sformat("on axis {}, at 30° {}", on_axis.name, off_axis.name));
            open(woofer_of(on_axis, off_axis));
            run_until_at_rest();
            for (const std::string_view stage : {"measured", "filtered"})
                EXPECT_THAT(read("get_response", sformat(R"({{"of":"driver","driver":1,"stage":"{}"}})", stage)),
                            HasSubstr(on_axis.unit))
                    << stage;
            EXPECT_THAT(ok("get_curve", R"({"curve":"driver","driver":1})"), HasSubstr(on_axis.unit));
            EXPECT_THAT(ok("get_curve", R"({"curve":"driver","driver":1,"stage":"measured"})"),
                        HasSubstr(on_axis.unit));
            EXPECT_THAT(ok("get_curve", R"({"curve":"driver","driver":1,"horizontal_angle":30})"),
                        HasSubstr(off_axis.unit));
            EXPECT_THAT(read("get_response", R"({"of":"driver","driver":1,"stage":"filters"})"), HasSubstr(relative));
        }
}

/// The total is in dB SPL only when every driver summed into it is.
TEST_F(LevelUnits, TheTotalIsInSplOnlyWhenEveryDriverIs) {
    for (const bool tweeter_captured : {true, false}) {
        SCOPED_TRACE(sformat("tweeter captured {}", tweeter_captured));
        project::Project project = two_way();
        for (project::Driver& driver : project.speakers) {
            driver.spl_calibration = project::SplCalibration{.full_scale_spl_db = 110.0, .enabled = true};
            driver.measurements.front().ir_captured_via_software = &driver == &project.speakers[0] || tweeter_captured;
        }
        open(std::move(project));
        run_until_at_rest();
        EXPECT_THAT(read("get_response"), HasSubstr(tweeter_captured ? spl : relative));
        EXPECT_THAT(read("get_response", R"({"of":"driver","driver":1,"stage":"measured"})"), HasSubstr(spl));
    }
}

} // namespace
} // namespace korvel::agent
