#include "app/distortion_ir.h"
#include "app/geometry/geometry_limits.h"
#include "app/measurements/sweep_rules.h"
#include "app/project_files/loaded_ranges.h"
#include "app/room_geometry.h"
#include "base/format.h"
#include "project/file/tolerant_loader.h"
#include "project/new_project.h"
#include "project/repair.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace korvel::app {
namespace {

using project::Project;

/// A geometry number as a file may hold it beyond what the enclosure editor and the assistant allow.
struct GeometryCase {
    std::string key; ///< As the repair names it.
    double stored;
    double held;
    std::function<double&(Project&)> value;
};

project::Enclosure& box(Project& p) {
    return p.speaker_geometry.enclosures[0];
}
project::Parallelepiped& sides(Project& p) {
    return std::get<project::Parallelepiped>(box(p).shape);
}
project::Radiator& radiator(Project& p) {
    return p.speakers[0].radiators[0];
}

bool same_geometry(const Project& a, const Project& b) {
    return a.speaker_geometry == b.speaker_geometry && a.speakers[0].settings() == b.speakers[0].settings();
}

Project measured_box() {
    Project p;
    p.speakers.push_back(project::new_driver(0));
    p.n_speakers = 1;
    project::Enclosure& enclosure = p.speaker_geometry.enclosures.emplace_back();
    enclosure.shape = project::Parallelepiped{.rhomboid_angle_deg = 0.0, .baffle_tilt_deg = 0.0};
    enclosure.baffle_edge = project::ChamferEdge{20.0, 45.0};
    enclosure.floor_mm = 300.0;
    p.speaker_geometry.calculation_distance_mm = 2000.0;
    p.speakers[0].radiators.push_back(
        {.position = project::OnFace{}, .sd_cm2 = 50.0, .opening = project::RectangleOpening{100.0, 20.0}});
    return p;
}

/// A room's lengths, set where the project has none.
project::Triple& room_lengths(std::optional<project::Triple>& lengths) {
    if (!lengths)
        lengths = project::Triple{5.0, 4.0, 2.5};
    return *lengths;
}

TEST(LoadedRanges, EveryGeometryNumberIsHeldToItsEditorsRangeAndNamed) {
    namespace limits = geometry_limits;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<GeometryCase> cases{
        {"width_mm", 1e308, limits::box_side_mm.max, [](Project& p) -> double& { return sides(p).width_mm; }},
        {"rhomboid_angle_deg", 90, 45, [](Project& p) -> double& { return *sides(p).rhomboid_angle_deg; }},
        {"baffle_tilt_deg", -1e308, -45, [](Project& p) -> double& { return *sides(p).baffle_tilt_deg; }},
        {"baffle_edge.angle_deg", 0, limits::chamfer_angle_deg.min,
         [](Project& p) -> double& { return std::get<project::ChamferEdge>(box(p).baffle_edge).angle_deg; }},
        {"reference_v_mm", 1e9, 5000, [](Project& p) -> double& { return box(p).reference_v_mm; }},
        {"vertical.mic_distance_mm", -1, limits::mic_distance_mm.min,
         [](Project& p) -> double& { return box(p).vertical.mic_distance_mm; }},
        {"horizontal.axis_depth_mm", nan, limits::axis_offset_mm.min,
         [](Project& p) -> double& { return box(p).horizontal.axis_depth_mm; }},
        {"placement.offset_mm[3]", 1e308, limits::placement_offset_mm.max,
         [](Project& p) -> double& { return box(p).placement.offset_mm[2]; }},
        {"placement.yaw_deg", 720, 180, [](Project& p) -> double& { return box(p).placement.yaw_deg; }},
        {"floor_mm", -1, 0, [](Project& p) -> double& { return *box(p).floor_mm; }},
        {"speaker_geometry.calculation_distance_mm", 1, limits::calculation_distance_mm.min,
         [](Project& p) -> double& { return *p.speaker_geometry.calculation_distance_mm; }},
        {"sd_cm2", -1, 0, [](Project& p) -> double& { return radiator(p).sd_cm2; }},
        {"position.u_mm", 1e308, 5000,
         [](Project& p) -> double& { return std::get<project::OnFace>(radiator(p).position).u_mm; }},
        {"opening.height_mm", 0, limits::slot_side_mm.min,
         [](Project& p) -> double& { return std::get<project::RectangleOpening>(radiator(p).opening).height_mm; }},
        // The room's lengths, as the room-analysis window and the assistant take them.
        {"room_geometry.dimensions_m[3]", 1e9, room_length_range_m.max,
         [](Project& p) -> double& { return room_lengths(p.room_geometry.dimensions_m)[2]; }},
        {"room_geometry.surfaces_m[1]", -1e9, room_length_range_m.min,
         [](Project& p) -> double& { return room_lengths(p.room_geometry.surfaces_m)[0]; }},
    };
    for (const GeometryCase& row : cases) {
        SCOPED_TRACE(row.key);
        Project p = measured_box();
        row.value(p) = row.stored;
        const Project before = p;
        std::vector<project::Repair> repairs;
        hold_to_edit_ranges(p, repairs);
        EXPECT_EQ(row.value(p), row.held);
        ASSERT_EQ(repairs.size(), 1U);
        EXPECT_EQ(repairs[0].key, row.key);
        EXPECT_EQ(std::isnan(row.stored), std::isnan(repairs[0].stored));
        if (!std::isnan(row.stored)) {
            EXPECT_EQ(repairs[0].stored, row.stored);
        }
        EXPECT_EQ(repairs[0].used, row.held);
        EXPECT_THAT(repairs[0].told(), testing::Not(testing::HasSubstr("_mm"))) << "named in the user's words";
        EXPECT_THAT(repairs[0].told(), testing::Not(testing::HasSubstr("_deg")));
        EXPECT_THAT(repairs[0].told(), testing::Not(testing::HasSubstr("_m[")));
        // The held value is the only change.
        row.value(p) = row.stored;
        if (!std::isnan(row.stored)) {
            EXPECT_TRUE(same_geometry(p, before));
        }
    }
}

TEST(LoadedRanges, AnUnsetCalculationDistanceAndAFreeStandingBoxStayAsTheyAre) {
    Project p = measured_box();
    p.speaker_geometry.calculation_distance_mm = 0.0; // As the assistant turns it off.
    box(p).floor_mm.reset();
    sides(p).rhomboid_angle_deg.reset();
    const Project before = p;
    std::vector<project::Repair> repairs;
    hold_to_edit_ranges(p, repairs);
    EXPECT_TRUE(repairs.empty());
    EXPECT_TRUE(same_geometry(p, before));
}

TEST(LoadedRanges, ADriversSweepIsHeldToTheMeasurementWindowsRange) {
    Project p = measured_box();
    project::SweepParameters& sweep = p.speakers[0].sweep_params;
    sweep = {.duration_seconds = 1e308, .level_db = 6, .start_freq = -1, .end_freq = 1e308, .averages = 4'000'000'000U};
    std::vector<project::Repair> repairs;
    hold_to_edit_ranges(p, repairs);
    EXPECT_EQ(sweep.duration_seconds, sweep_duration_range_s.max);
    EXPECT_EQ(sweep.level_db, 0);
    EXPECT_EQ(sweep.start_freq, sweep_start_range_hz.min);
    EXPECT_EQ(sweep.averages, 16U);
    EXPECT_EQ(sweep.end_freq, stored_sweep_end_range_hz.max) << "what any interface's rate could play";
    ASSERT_EQ(repairs.size(), 5U);
    EXPECT_EQ(repairs[4].told(), "Driver 1: sweep averages = 4000000000 is out of range, using 16");
    sweep.end_freq = -1e9;
    hold_to_edit_ranges(p, repairs);
    EXPECT_EQ(sweep.end_freq, 0) << "Auto";
}

TEST(LoadedRanges, AMeasurementsSweepRecordAndGatesAndTheDriversCausalityAreHeldAndNamed) {
    Project p = measured_box();
    project::Driver& driver = p.speakers[0];
    driver.init_fs = 48000;
    project::OffAxisMeasurement& measurement = driver.measurements[0];
    measurement.ir_captured_via_software = true;
    measurement.ess_start_freq_hz = -1e9;
    measurement.ess_end_freq_hz = 1e9;
    measurement.ess_duration_seconds = 1e9;
    measurement.sweep_level_db = 1e9;
    measurement.thd_harmonic_window.emplace().start_ms = -1e9;
    driver.causality = 1e9;
    std::vector<project::Repair> repairs;
    hold_to_edit_ranges(p, repairs);
    EXPECT_EQ(measurement.ess_start_freq_hz, 0);
    EXPECT_EQ(measurement.ess_end_freq_hz, 24000) << "half the rate that it was recorded at";
    EXPECT_EQ(measurement.ess_duration_seconds, sweep_duration_range_s.max);
    EXPECT_EQ(measurement.sweep_level_db, 0);
    EXPECT_EQ(measurement.thd_harmonic_window->start_ms, harmonic_window_range_ms.min);
    EXPECT_EQ(driver.causality, 1);
    std::vector<std::string> told;
    for (const project::Repair& repair : repairs)
        told.push_back(repair.told());
    EXPECT_THAT(
        told,
        testing::IsSupersetOf({
            "Driver 1: causality = 1000000000 is out of range, using 1",
            "Driver 1, the measurement at 0° horizontal, 0° vertical: THD window start (ms) = -1000000000 is out of range, using -100",
            "Driver 1, the measurement at 0° horizontal, 0° vertical: sweep end frequency (Hz) = 1000000000 is out of range, using 24000",
            "Driver 1, the measurement at 0° horizontal, 0° vertical: sweep duration (s) = 1000000000 is out of range, using 15",
        }));
    EXPECT_EQ(told.size(), 6U) << testing::PrintToString(told);

    // What an imported response holds for it, which no sweep played, stays as it is.
    repairs.clear();
    measurement.ess_start_freq_hz = measurement.ess_end_freq_hz = measurement.ess_duration_seconds = 0;
    hold_to_edit_ranges(p, repairs);
    EXPECT_THAT(repairs, testing::IsEmpty());
}

std::vector<std::string> told(const std::vector<project::Repair>& repairs) {
    std::vector<std::string> texts;
    for (const project::Repair& repair : repairs)
        texts.push_back(repair.told());
    return texts;
}

TEST(LoadedRanges, TheCalibrationsAreHeldToWhatTheirWindowsMakeAndNamed) {
    Project p = measured_box();
    project::Driver& driver = p.speakers[0];
    driver.mic_calibration_full = project::MicCalibration{.name = "Mic", .sens_factor_db = 1e9};
    driver.soundcard_calibration_full = {
        .name = "Card", .sample_rate = -1e9, .sweep_start_freq = 1e9, .sweep_end_freq = -1e9};
    driver.spl_calibration = project::SplCalibration{.full_scale_spl_db = 1e9,
                                                     .method = project::SplCalibrationMethod::SoundLevelMeter,
                                                     .reference_spl_db = -1e9,
                                                     .reference_freq_hz = 1e9,
                                                     .measured_level_dbfs = -1e9,
                                                     .input_gain_compensation_db = 1e9};
    std::vector<project::Repair> repairs;
    hold_to_edit_ranges(p, repairs);
    EXPECT_EQ(driver.mic_calibration_full->sens_factor_db, 60);
    EXPECT_EQ(driver.soundcard_calibration_full->sample_rate, 1000);
    EXPECT_EQ(driver.soundcard_calibration_full->sweep_start_freq, 20000);
    EXPECT_EQ(driver.soundcard_calibration_full->sweep_end_freq, 0) << "not known";
    const project::SplCalibration& spl = *driver.spl_calibration;
    EXPECT_EQ(spl.reference_spl_db, 30) << "the meter's reading, not the calibrator's level";
    EXPECT_EQ(spl.reference_freq_hz, 4000);
    EXPECT_EQ(spl.measured_level_dbfs, -200);
    EXPECT_EQ(spl.full_scale_spl_db, 340) << "the loudest reference over the faintest reading";
    EXPECT_EQ(spl.input_gain_compensation_db, 32);
    EXPECT_THAT(told(repairs),
                testing::IsSupersetOf({
                    "Driver 1: microphone sensitivity (dB) = 1000000000 is out of range, using 60",
                    "Driver 1: sound card calibration sample rate (Hz) = -1000000000 is out of range, using 1000",
                    "Driver 1: SPL calibration reading (dBFS) = -1000000000 is out of range, using -200",
                }));
    EXPECT_EQ(repairs.size(), 9U) << testing::PrintToString(told(repairs));
}

TEST(LoadedRanges, TheNearFieldSpliceIsHeldToTheWizardsRangesWithItsBandsInOrder) {
    Project p = measured_box();
    project::SpliceProject& splice = p.speakers[0].nearfield_splice.emplace();
    splice.elements.push_back({.mic_distance_mm = 1e9,
                               .window_stop_ms = -1e9,
                               .position = project::OnSphere{1e9, 0.0},
                               .manual_sync_offset_ms = -1e9,
                               .sweep_level_db = 1e9});
    splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = -1e9};
    splice.far_field_boundary_mm = 1e9;
    splice.sweep_params.start_freq = 1e9;
    splice.spl_calibration = project::SplCalibration{.reference_freq_hz = -1e9};
    splice.level_match_low_hz = 150.0;
    splice.level_match_high_hz = -1e9;
    splice.transition_start_hz = 1e9;
    std::vector<project::Repair> repairs;
    hold_to_edit_ranges(p, repairs);
    const project::NearFieldElement& element = splice.elements[0];
    EXPECT_EQ(element.mic_distance_mm, 1000);
    EXPECT_EQ(element.window_stop_ms, 0);
    EXPECT_EQ(std::get<project::OnSphere>(*element.position).theta_deg, geometry_limits::sphere_theta_deg.max);
    EXPECT_EQ(element.manual_sync_offset_ms, -20);
    EXPECT_EQ(element.sweep_level_db, 0);
    EXPECT_EQ(splice.far_field_ref->mic_distance_mm, geometry_limits::mic_distance_mm.min);
    EXPECT_EQ(splice.far_field_boundary_mm, 20000);
    EXPECT_EQ(splice.sweep_params.start_freq, sweep_start_range_hz.max);
    EXPECT_EQ(splice.spl_calibration->reference_freq_hz, 100);
    // The damaged end gives way to the other: the high end of the band is held at the low one, not below it.
    EXPECT_EQ(splice.level_match_low_hz, 150);
    EXPECT_EQ(splice.level_match_high_hz, 150);
    EXPECT_EQ(splice.transition_start_hz, splice.transition_stop_hz) << "no transition above its stop";
    EXPECT_THAT(told(repairs),
                testing::IsSupersetOf({
                    "Driver 1: near-field element 1, mic distance (mm) = 1000000000 is out of range, using 1000",
                    "Driver 1: level matching band, high (Hz) = -1000000000 is out of range, using 150",
                    "Driver 1: distance to the nearest reflecting surface (mm) = 1000000000 is out of range, using "
                    "20000",
                }));
}

TEST(LoadedRanges, TheIrWindowIsHeldWithinTheLongestResponse) {
    Project p = measured_box();
    project::Driver& driver = p.speakers[0];
    driver.init_fs = 48000;
    driver.measurements[0].raw_spk_ir = Samples(std::vector<double>(4800, 0.1));
    driver.measurements.emplace_back().raw_spk_ir = Samples(std::vector<double>(9600, 0.1));
    driver.window_start_ms = -1;
    driver.window_stop_ms = 150; // Past the first response, within the second: as storing the second leaves it.
    std::vector<project::Repair> repairs;
    hold_to_edit_ranges(p, repairs);
    EXPECT_EQ(driver.window_start_ms, 0);
    EXPECT_EQ(driver.window_stop_ms, 150);
    driver.window_stop_ms = 1e308;
    hold_to_edit_ranges(p, repairs);
    EXPECT_EQ(driver.window_stop_ms, 200);
    ASSERT_EQ(repairs.size(), 2U);
    EXPECT_EQ(repairs[1].told(), "Driver 1: IR window end (ms) = 1e308 is out of range, using 200");
}

TEST(LoadedRanges, AnExportPaddingHeldByTwoStepsIsToldOnceByTheNameThatItIsEditedBy) {
    Project p = measured_box();
    p.pad_taps = 1'000'000'000;
    p.global_cor.pad_taps = 1'000'000'000;
    project::RepairNotes notes = project::repair_project(p);
    hold_to_edit_ranges(p, notes.repairs);
    const std::vector<std::string> texts = told(notes.repairs);
    EXPECT_EQ(std::ranges::count_if(texts, [](std::string_view text) { return text.contains("padding"); }), 2)
        << testing::PrintToString(texts);
    EXPECT_THAT(texts,
                testing::IsSupersetOf(
                    {sformat("project: export padding (taps) = 1000000000 is out of range, using {}", p.pad_taps),
                     sformat("global correction: export padding (taps) = 1000000000 is out of range, using {}",
                             p.global_cor.pad_taps)}));
    // The loader names the global one alike.
    const project::NamedPlace named = project::named_key_path("global_cor.pad_taps", p);
    EXPECT_EQ(named.where, "global correction");
    EXPECT_EQ(named.what.name, "export padding (taps)");
}

} // namespace
} // namespace korvel::app
