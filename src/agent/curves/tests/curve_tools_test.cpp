#include "agent/curves/tests/support/curve_rig.h"
#include "base/unicode.h"
#include "engine/driver/tests/support/distorting_driver.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using namespace engine::fixtures;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// The number in a column of the row that begins with this label; column 1 is the one after the label.
double cell(const std::string& answer, const std::string& row, int column = 1) {
    std::size_t at = answer.find("\n| " + row + " |");
    if (at == answer.npos)
        throw std::runtime_error("no row " + row + " in\n" + answer);
    for (int bar = 0; bar <= column; ++bar)
        at = answer.find('|', at) + 1;
    return parse_double(trim(answer.substr(at, answer.find('|', at) - at))).value();
}

TEST(GetCurve, ACrossoverHasItsClosedFormAndSumsFlat) {
    CurveRig rig;
    rig.open(two_way());
    const std::string woofer =
        rig.ok("get_curve", R"({"curve":"driver","driver":1,"f_min":1000,"f_max":4000,"points_per_octave":1})");
    EXPECT_THAT(woofer, StartsWith("# Driver 1, on axis, with its filters, gain and delay\nMagnitude in dB, relative"));
    EXPECT_NEAR(cell(woofer, "2.00k"), -6.0, 0.11);
    EXPECT_NEAR(cell(woofer, "4.00k"), -25.0, 0.5);
    EXPECT_THAT(rig.ok("get_curve", R"({"f_min":2000,"f_max":2000})"),
                EndsWith("6 points per octave.\n\n| Hz | dB |\n|---:|---:|\n| 2.00k | 0.0 |\n"));
    EXPECT_THAT(rig.ok("get_curve", R"({"f_max":100000,"points_per_octave":24})"), HasSubstr("17 points per octave"));
}

/// The calibration's level applies to what Korvel captured: an imported measurement's table heads relative levels,
/// and so does a total that sums one.
TEST(GetCurve, TheHeaderNamesTheUnitOfTheValuesItHeads) {
    constexpr std::string_view spl = "\nMagnitude in dB SPL (an SPL calibration is on); ";
    constexpr std::string_view relative =
        "\nMagnitude in dB, relative (no SPL calibration): compare levels, don't read them as SPL; ";
    struct Case {
        bool woofer_captured, tweeter_captured;
        std::string_view woofer, total;
    };
    for (const Case& c :
         {Case{false, false, relative, relative}, Case{true, true, spl, spl}, Case{true, false, spl, relative}}) {
        SCOPED_TRACE(sformat("captured {} {}", c.woofer_captured, c.tweeter_captured));
        CurveRig rig;
        project::Project project = two_way();
        for (project::Driver& driver : project.speakers) {
            driver.spl_calibration = project::SplCalibration{.full_scale_spl_db = 110.0, .enabled = true};
            for (project::OffAxisMeasurement& measurement : driver.measurements)
                measurement.ir_captured_via_software =
                    &driver == &project.speakers[0] ? c.woofer_captured : c.tweeter_captured;
        }
        rig.open(project);
        EXPECT_THAT(rig.ok("get_curve", R"({"curve":"driver","driver":1})"), HasSubstr(c.woofer));
        EXPECT_THAT(rig.ok("get_curve", "{}"), HasSubstr(c.total));
    }
}

TEST(GetCurve, RefusalsComeInOrderAndSayWhatIsThere) {
    CurveRig rig;
    project::Project project = two_way();
    for (const engine::AnglePair angles : {engine::AnglePair{30, 0}, {30, 10}, {0, 10}, {-30, 0}})
        measure(project.speakers[0], angles, pulse(100));
    rig.open(project);
    const std::pair<const char*, const char*> refusals[] = {
        {R"({"curve":"x","quantity":"Phase"})", "quantity Phase: magnitude, phase, group_delay, impulse or step."},
        {R"({"curve":"x"})", "er_rear_wall, thd, harmonics, correction_target or auto_eq_target."},
        {R"({"horizontal_angle":181})", "horizontal_angle 181: a whole number of degrees, from -180 to 180."},
        {R"({"stage":"measured"})", "stage measured for the total: filtered"},
        {R"({"curve":"sound_power","quantity":"phase","vertical_angle":10})", "sound_power is a magnitude curve only"},
        {R"({"curve":"driver","driver":1,"stage":"fir","horizontal_angle":30})", "driver (fir): no angle (it does"},
        {R"({"f_min":30000})", "f_min (30000 Hz) must not be above f_max (20000 Hz)."},
        {R"({"quantity":"step","max_points":5})", "max_points 5: a whole number from 10 to 200."},
        // What the table of the quantity would leave out is refused, not dropped behind an answer.
        {R"({"driver":2})", R"(driver 2: the total and the global filters are no driver's (curve "driver" is).)"},
        {R"({"max_points":50})", "max_points 50: only the impulse and the step take it (quantity impulse or step)."},
        {R"({"quantity":"impulse","points_per_octave":3})",
         "points_per_octave 3.0: the impulse and the step are tables over time (t_start_ms, t_end_ms, max_points)."},
        {R"({"quantity":"group_delay","unwrap_phase":true})", "unwrap_phase true: only the phase takes it."},
        {R"({"time_reference":"start"})", R"(time_reference "start": only the phase and the group delay take it.)"},
        {R"({"quantity":"impulse","t_start_ms":12})", "t_start_ms (12 ms) must be below t_end_ms (10 ms)."},
        {R"({"curve":"global_filters"})", "No global filter is on."},
        {R"({"curve":"driver","driver":2,"stage":"iir"})", "Driver 2 has no IIR filter on."},
        {R"({"curve":"thd","driver":2})", "Driver 2, on axis: no distortion data."},
        {R"({"curve":"correction_target"})", "The global FIR magnitude correction is off"},
        {R"({"curve":"driver","driver":2,"vertical_angle":10})",
         "Driver 2 has no measurement at 10° vertical: it is measured horizontal: 0°."},
        {R"({"horizontal_angle":45})",
         "No enabled driver is measured at 45° horizontal. Measured: Driver 1: horizontal: -30°, 0°, 30°; vertical: "
         "10°; off both planes: (30°, 10°); Driver 2: horizontal: 0°."},
        {R"({"curve":"er_floor"})",
         "floor bounce cannot be computed: it needs measurements at −20°, −30°, −40° vertical."},
        {R"({"curve":"sound_power_revised"})",
         "it needs measurements on the horizontal and/or vertical orbit, and every"},
    };
    for (const auto& [arguments, reason] : refusals)
        EXPECT_THAT(rig.refused("get_curve", arguments), HasSubstr(reason));

    // The centred impulse that stands in for the taps of a driver without a FIR is none of its filters.
    project.speakers[1].has_hp_filter = false;
    rig.open(project);
    EXPECT_THAT(rig.refused("get_curve", R"({"curve":"driver","driver":2,"stage":"fir"})"),
                HasSubstr("Driver 2 has no FIR filter on: it plays its IIR filters, gain, polarity and delay alone."));

    rig.open(room({pulse(100), pulse(120)}));
    EXPECT_THAT(rig.refused("get_curve", R"({"curve":"er_floor"})"), StartsWith("Room Calibration has no directivity"));
    EXPECT_THAT(rig.refused("get_curve", R"({"vertical_angle":15})"), EndsWith("listening position: no angle."));
    EXPECT_THAT(rig.refused("get_directivity"), StartsWith("Room Calibration has no directivity:"));
    EXPECT_THAT(rig.ok("get_curve"), StartsWith("# Average of the measurements (power average, minimum phase plus"));
}

TEST(GetCurve, TheRevisedSoundPowerIsRebuiltOverTheSphere) {
    CurveRig rig;
    // Each driver is a dipole measured on the horizontal orbit, which stands for the vertical one too.
    project::Project project = two_way();
    std::vector<engine::AnglePair> orbit;
    for (int angle = -170; angle <= 180; angle += 10)
        orbit.push_back({angle, 0});
    for (project::Driver& driver : project.speakers)
        measure_directions(driver, orbit, [](engine::AnglePair angles) { return pulse(100, dipole_gain(angles)); });
    rig.open(project);
    const auto level_db = [&](std::string_view curve) {
        return cell(rig.ok("get_curve", sformat(R"({{{},"f_min":500,"f_max":500}})", curve)), "500");
    };
    // A dipole radiates a third of its on-axis power over the sphere, within 0.02 dB once read between every 10°.
    const double on_axis_db = level_db(R"("curve":"driver","driver":1)");
    EXPECT_NEAR(level_db(R"("curve":"sound_power_revised","driver":1)") - on_axis_db, -4.75, 0.11)
        << "the table rounds to 0.1 dB";

    const double window_db = level_db(R"("curve":"listening_window")");
    const double revised_db = level_db(R"("curve":"sound_power_revised")");
    const double power = 0.1 * std::pow(10.0, window_db / 10.0) + 0.9 * std::pow(10.0, revised_db / 10.0);
    EXPECT_NEAR(level_db(R"("curve":"predicted_in_room_revised")"), 10.0 * std::log10(power), 0.11);
}

TEST(GetCurve, ADelayShowsInPhaseGroupDelayAndTime) {
    CurveRig rig;
    project::Project project = loudspeaker({driver_at(0, pulse(96, -0.5))});
    project.speakers[0].gain = 3.0;
    rig.open(project);
    const auto measured = [&](std::string_view more) {
        return rig.ok("get_curve", sformat(R"({{"curve":"driver","driver":1,"stage":"measured",{}}})", more));
    };
    const std::string delay = measured(R"("quantity":"group_delay","time_reference":"start","f_min":1000)");
    EXPECT_EQ(cell(delay, "1.00k", 1), -3.0);
    EXPECT_EQ(cell(delay, "1.00k", 2), 2.0);
    EXPECT_EQ(cell(measured(R"("quantity":"group_delay","f_min":1000)"), "1.00k", 2), 0.0);
    EXPECT_EQ(std::abs(cell(measured(R"("quantity":"phase","f_min":1000)"), "1.00k", 2)), 180.0);
    const std::string phase =
        measured(R"("quantity":"phase","time_reference":"start","unwrap_phase":true,"f_min":1000)");
    EXPECT_NEAR(cell(phase, "2.00k", 2) - cell(phase, "1.00k", 2), -720.0, 0.1);

    const std::string impulse = measured(R"("quantity":"impulse","max_points":10,"t_start_ms":-50)");
    EXPECT_THAT(impulse, HasSubstr("its peak at 2.000 ms after its start (negative polarity)"));
    EXPECT_EQ(cell(impulse, "0.000"), -1.0);
    EXPECT_EQ(std::ranges::count(impulse, '\n'), 5 + 10);
    EXPECT_THAT(measured(R"("quantity":"step")"), EndsWith("| 20.000 | -1.0000 |\n"));
}

TEST(GetCurve, IirFiltersKeepTheirPhaseInTheBassAndActOffAxis) {
    CurveRig rig;
    project::Project project = two_way_with_orbits(60);
    project.global_iir = project.speakers[1].iir_filters = {{{.freq = 40.0, .gain_db = -12.0, .q = 5.0}}, true};
    rig.open(project);
    // A peaking filter turns no phase at its centre, where its group delay is 2 Q (A - 1 / A) / w0.
    for (const std::string_view curve :
         {R"("curve":"global_filters")", R"("curve":"driver","driver":2,"stage":"iir")"}) {
        const std::string answer = rig.ok("get_curve", sformat(R"({{{},"quantity":"group_delay","f_min":40}})", curve));
        EXPECT_NEAR(cell(answer, "40", 1), -12.0, 0.2);
        EXPECT_NEAR(cell(answer, "40", 2), -59.4, 6.0);
    }
    EXPECT_NEAR(cell(rig.ok("get_curve", R"({"horizontal_angle":60,"f_min":40})"), "40"),
                cell(rig.ok("get_curve", R"({"f_min":40})"), "40") - 6.0, 0.2);
    EXPECT_EQ(cell(rig.ok("get_curve", R"({"horizontal_angle":60,"f_min":40,"stage":"before_global"})"), "40"), -6.0);
}

TEST(GetCurve, WaitsForTheRecomputeAndKeepsToItsDriver) {
    CurveRig rig;
    rig.open(two_way());
    rig.project.speakers[1].gain = -4.0;
    rig.project.need_update = true;
    const ToolOutcome outcome = rig.start("get_curve", R"({"curve":"driver","driver":2,"f_min":16000})");
    const auto& poll = std::get<Follow>(outcome.value).poll;
    EXPECT_FALSE(poll({}));
    const auto reply = [&] { return std::get<Reply>(poll({}).value().value); };

    rig.edit([](project::Project& project) { std::swap(project.speakers[0], project.speakers[1]); });
    EXPECT_EQ(cell(reply().value(), "16.00k"), -4.0);
    rig.open(loudspeaker({driver_at(0)}));
    rig.project.speakers[0].uid = ~std::uint64_t{};
    EXPECT_EQ(reply().error(), "The driver is gone.");
}

/// A reading writes nothing: what the recompute has not analysed is analysed for the answer, not into the project.
TEST(GetCurve, DistortionIsAnalysedOnDemandAndLeavesTheProjectAsItWas) {
    CurveRig rig;
    rig.open(loudspeaker({distorting_driver()}));
    EXPECT_THAT(rig.ok("get_measurement", R"({"driver":1})"), HasSubstr("- Distortion: not analysed yet"));
    EXPECT_NEAR(cell(rig.ok("get_curve", R"({"curve":"thd","driver":1,"f_min":2000})"), "2.00k"), 1.005, 0.03);
    const std::string harmonics = rig.ok("get_curve", R"({"curve":"harmonics","driver":1,"f_min":2000})");
    EXPECT_THAT(harmonics, HasSubstr("| Hz | H2 dB | H3 dB | H4 dB | H5 dB |\n|---:|---:|---:|---:|---:|\n"));
    EXPECT_NEAR(cell(harmonics, "2.00k", 1), -40.0, 0.3);
    EXPECT_NEAR(cell(harmonics, "2.00k", 2), -60.0, 0.3);
    EXPECT_TRUE(rig.project.speakers[0].measurements[0].thd_raw.empty());
    EXPECT_THAT(rig.ok("get_measurement", R"({"driver":1})"), HasSubstr("- Distortion: not analysed yet"));
}

/// Where an input that the analysis reads has changed since the stored one, the answer is analysed again; else it is
/// the stored one, here ratios planted at 50 %.
TEST(GetCurve, DistortionIsAnalysedAgainWhereAnInputOfItsAnalysisChanged) {
    for (const project::fixtures::AnalysisInput& input : project::fixtures::analysis_inputs()) {
        SCOPED_TRACE(input.name);
        CurveRig rig;
        rig.settings.spectrum_points_idx = 0;
        ASSERT_EQ(rig.settings.fft_len(), project::fixtures::analysed_points);
        rig.open(loudspeaker({analysed_distorting_driver()}));
        rig.run_until_at_rest();
        project::Driver& driver = rig.project.speakers[0];
        project::OffAxisMeasurement& stored = driver.measurements[0];
        dsp::Curve planted = stored.thd_raw.to_vector();
        for (dsp::CurvePoint& point : planted)
            point.value = 0.5;
        stored.thd_raw = std::move(planted);
        stored.thd_data_revision = driver.data_revision();

        std::size_t points = rig.settings.fft_len();
        input.change(driver, points);
        rig.settings.spectrum_points_idx =
            std::ranges::find(project::spectrum_fft_lengths, points) - project::spectrum_fft_lengths.begin();
        const double thd = cell(rig.ok("get_curve", R"({"curve":"thd","driver":1,"f_min":2000})"), "2.00k");
        EXPECT_EQ(thd == 50.0, input.outdates == project::fixtures::Outdates::Nothing) << thd;
    }
}

TEST(GetCurve, TargetsLieAtTheLevelOfTheMeasurement) {
    CurveRig rig;
    project::Project project = loudspeaker({driver_at(0, pulse(100, 0.5))});
    project.speakers[0].has_corr_filter = project.speakers[0].cor.mag_enabled = true;
    rig.open(project);
    for (const char* curve : {"correction_target", "auto_eq_target"})
        EXPECT_NEAR(cell(rig.ok("get_curve", sformat(R"({{"curve":"{}","driver":1,"f_min":1000}})", curve)), "1.00k"),
                    -6.0, 0.2);
    EXPECT_THAT(rig.ok("get_curve", R"({"curve":"auto_eq_target","f_min":30000,"f_max":40000})"),
                EndsWith("(no point in this frequency range)\n"));
}

TEST(Directivity, ADipoleHasItsIndexAndItsBeamwidth) {
    CurveRig rig;
    rig.open(two_way_with_orbits(30));
    const std::string summary = rig.ok("get_directivity");
    EXPECT_THAT(summary, HasSubstr("| 120° | 120° |"));
    EXPECT_THAT(summary, Not(HasSubstr("—")));
    EXPECT_THAT(summary, testing::ContainsRegex("- Sound Power slope 100 Hz–10 kHz: [-+]0.00 dB/octave"));
    const auto level = [&](std::string_view curve) {
        return cell(rig.ok("get_curve", sformat(R"({{"curve":"{}","f_min":1000}})", curve)), "1.00k");
    };
    EXPECT_NEAR(level("er_side_walls"), -6.0, 0.1);
    EXPECT_NEAR(level("listening_window") - level("sound_power"), level("directivity_index"), 0.11);
    EXPECT_EQ(cell(summary, "1.00k"), level("directivity_index"));
}

TEST(Directivity, OneSideOfOneOrbitWithResponsesOfDifferentLengths) {
    CurveRig rig;
    project::Project project = two_way();
    project.speakers[0].time_delay_ms = 300.0;
    rig.settings.spectrum_points_idx = 0;
    dsp::Signal longer = pulse(100, 1.0, 20'000);
    longer.back() = 0.002;
    measure(project.speakers[0], {30, 0}, longer);
    rig.open(project);
    const std::string summary = rig.ok("get_directivity", R"({"driver":1,"f_min":250,"f_max":4000})");
    EXPECT_THAT(summary, StartsWith("# Directivity: Driver 1, with its filters\n- Measured: horizontal: 0°, 30°\n"
                                    "- No vertical measurement"));
    EXPECT_THAT(summary, HasSubstr("- Early Reflections DI: not computable with these measurements.\n"));
    EXPECT_THAT(summary, HasSubstr(" | — | >60° (sym.) | — | "));
    EXPECT_NEAR(cell(summary, "4.00k", 5), 0.0, 0.11);
    EXPECT_THAT(
        rig.ok("get_curve", R"({"curve":"listening_window","driver":2})"),
        EndsWith("it stands for the whole window.\n\nNote: no vertical measurement: the vertical orbit is taken "
                 "as the horizontal one.\n"));
}

TEST(GetMeasurement, DescribesTheMeasurementAndItsDriver) {
    CurveRig rig;
    project::Project project = two_way();
    project::Driver& woofer = project.speakers[0];
    woofer.file_name = "Woofer";
    woofer.level_offset_db = 2.0;
    woofer.spl_calibration = project::SplCalibration{.full_scale_spl_db = 120.0, .enabled = false};
    measure(woofer, {-30, 0}, pulse(100, 1.0, 4800)).mirrored_by_symmetry = true;
    rig.open(project);
    const std::string text = rig.ok("get_measurement", R"({"driver":"woofer","horizontal_angle":-30})");
    EXPECT_THAT(text,
                StartsWith("# Woofer: measurement at -30° horizontal\n"
                           "- The driver's measurements: horizontal: -30°, 0°\n"
                           "- Impulse response: 4800 samples (100.0 ms) at 48000 Hz (the driver's measurement rate; "
                           "Korvel works at 48000 Hz)\n- Source: imported\n- Made by symmetry"));
    EXPECT_THAT(text,
                HasSubstr("- SPL calibration: off, full scale = 120.0 dB SPL (Calibrator, reference 94.0 dB SPL)\n"
                          "- Level offset: +2.0 dB\n- Sweep for its next measurement: 5.0 s, -6.0 dBFS, 1 Hz to "
                          "Nyquist, 1 average(s); output channel 1\n"));
    EXPECT_THAT(rig.ok("get_measurement", R"({"driver":2})"), HasSubstr("- This is the driver's current measurement"));
}

} // namespace
} // namespace korvel::agent
