#include "engine/auto_eq/runner.h"
#include "engine/tests/support/headless_engine.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/new_project.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>
#include <thread>

namespace korvel::engine {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;
using project::DisplayMode;
using project::Project;
using testing::ElementsAre;
using testing::IsEmpty;

/// Compares every curve with that of a new engine, given only what the user made and asked to work on this thread.
void expect_same_as_fresh_recompute(const HeadlessEngine& rig) {
    Project inputs = rig.project;
    for (project::Driver& driver : inputs.speakers)
        driver = project::without_results(driver);
    HeadlessEngine fresh(inputs);
    fresh.settings = rig.settings;
    fresh.settle();

    EXPECT_TRUE(rig.totals().sums() == fresh.totals().sums());
    EXPECT_TRUE(rig.totals().speaker() == fresh.totals().speaker());
    EXPECT_EQ(rig.warnings, fresh.warnings);
    for (const DisplayMode mode :
         {DisplayMode::FirFilters, DisplayMode::IirFilters, DisplayMode::FirIirFilters, DisplayMode::Speakers}) {
        const CurveSet actual = rig.curve_set(mode);
        const CurveSet expected = fresh.curve_set(mode);
        ASSERT_EQ(actual.slots.size(), expected.slots.size());
        for (std::size_t i = 0; i < actual.slots.size(); ++i)
            EXPECT_TRUE(DisplayResponse(actual.slots[i]) == expected.slots[i]) << actual.slots[i].label;
    }
}

/// A pulse with a tail that fills the response, so that a time window cuts into it.
dsp::Signal decaying_pulse(std::size_t at, double amplitude) {
    dsp::Signal ir = pulse(at, amplitude);
    for (std::size_t i = at + 1; i < ir.size(); ++i)
        ir[i] = 0.1 * amplitude * std::exp(-static_cast<double>(i - at) / 300.0);
    return ir;
}

/// The project as an undo step keeps it: without what the engine derives from it.
Project undo_step(const Project& project) {
    Project step = project;
    for (project::Driver& driver : step.speakers)
        driver = project::without_results(driver);
    return step;
}

void apply_random_edit(HeadlessEngine& rig, std::mt19937& random, std::optional<Project>& undo) {
    Project& project = rig.project;
    const std::size_t index = random() % project.speakers.size();
    project::Driver& driver = project.speakers[index];
    switch (random() % 13) {
    case 0: driver.gain = static_cast<double>(random() % 12) - 6.0; break;
    case 1: driver.lp.freq = driver.hp.freq = 500.0 + static_cast<double>(random() % 3000); break;
    case 2: driver.enabled = !driver.enabled; break;
    case 3:
        if (project.speakers.size() > 1)
            project.speakers.erase(project.speakers.begin() + static_cast<std::ptrdiff_t>(index));
        break;
    case 4:
        project.speakers.push_back(driver_at(project.speakers.size(), pulse(90 + random() % 20)));
        rig.project.need_rebuild = true;
        break;
    case 5: project.fs_idx = random() % 2; break;
    case 6:
        measure(driver, {30 * static_cast<int>(random() % 3), 0}, pulse(90 + random() % 20, 0.5));
        driver.mark_changed();
        rig.project.need_rebuild = true;
        break;
    case 7: std::swap(driver, project.speakers.front()); break;
    case 8: rig.settings.display_horizontal_angle = 30 * static_cast<int>(random() % 2); break;
    case 9:
        project.has_global_corr_filter = !project.has_global_corr_filter;
        project.global_cor.use_listening_window = true;
        break;
    case 10: project.global_iir = {{{.freq = 300.0, .gain_db = static_cast<double>(random() % 12)}}, true}; break;
    case 11:
        // The same samples imported again at the rate they were really taken at.
        driver.init_fs = driver.init_fs == 48000 ? 44100 : 48000;
        driver.mark_changed();
        rig.project.need_rebuild = true;
        break;
    default:
        if (!undo) {
            undo = undo_step(project);
            break;
        }
        project = *std::exchange(undo, std::nullopt);
        rig.engine.snapshot_restored();
    }
    project.n_speakers = static_cast<std::uint32_t>(project.speakers.size());
    project.need_update = true;
}

class EngineUnderEdits : public testing::TestWithParam<unsigned> {};

TEST_P(EngineUnderEdits, CurvesAtRestEqualAFreshRecompute) {
    std::mt19937 random(GetParam());
    Project project = two_way();
    for (project::Driver& driver : project.speakers) {
        measure_directions(driver, std::vector<AnglePair>{{0, 0}, {30, 0}, {0, 30}, {90, 0}},
                           [](AnglePair angles) { return decaying_pulse(100, 0.1 + dipole_gain(angles)); });
        // A window in milliseconds, so that the samples it keeps follow the rate of the capture.
        driver.ir_window_enabled = true;
        driver.window_stop_ms = 20.0;
    }
    project.show_sound_power = true;
    HeadlessEngine rig(project);
    std::optional<Project> undo;
    for (int round = 0; round < 3; ++round) {
        for (int edit = 0; edit < 6; ++edit) {
            apply_random_edit(rig, random, undo);
            // Up to four frames, so that the next edit meets each kind of job in flight.
            for (unsigned frames = random() % 5; frames > 0 && !rig.engine.at_rest(); --frames) {
                rig.frame();
                if (frames > 1 && !rig.engine.at_rest())
                    rig.await_next_frame();
            }
        }
        rig.settle();
        expect_same_as_fresh_recompute(rig);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, EngineUnderEdits, testing::Range(0u, 24u));

TEST(Engine, RecomputesOnlyTheEditedDriver) {
    HeadlessEngine rig(two_way_with_orbits(90));
    rig.settle();
    const std::vector<project::Driver> before = rig.project.speakers;
    rig.edit([](Project& project) { project.speakers[1].gain = -3.0; });
    for (std::size_t driver = 0; driver < 2; ++driver)
        for (std::size_t i = 0; i < before[driver].measurements.size(); ++i)
            EXPECT_EQ(rig.project.speakers[driver].measurements[i].filtered_ir.same_buffer(
                          before[driver].measurements[i].filtered_ir),
                      driver == 0);
}

/// Neither the curves nor the off-axis pass read a driver's name or notes: a recompute that follows their edit computes
/// the driver again only once what its curves come from changes.
TEST(Engine, ARenameOrANoteComputesNothingAgain) {
    HeadlessEngine rig(two_way_with_orbits(90));
    rig.settle();
    const project::Driver before = rig.project.speakers[0];
    rig.edit([](Project& project) {
        project.speakers[0].file_name = "Woofer";
        project.speakers[0].measurement_notes = "On the floor";
    });
    EXPECT_EQ(rig.project.speakers[0].job_key, before.job_key);
    EXPECT_EQ(rig.project.speakers[0].offaxis_job_key, before.offaxis_job_key);
    EXPECT_TRUE(rig.project.speakers[0].measurements[1].filtered_ir.same_buffer(before.measurements[1].filtered_ir));

    rig.edit([](Project& project) { project.speakers[0].lp.freq = 1500.0; });
    EXPECT_NE(rig.project.speakers[0].job_key, before.job_key);
}

/// The drivers' filters reach the directivity curves through the sums at each angle: an edit of a filter alone, which
/// asks for no off-axis pass, has them computed again.
TEST(Engine, AFilterEditComputesTheDirectivityCurvesAgain) {
    HeadlessEngine rig(two_way_with_orbits());
    rig.settle();
    const DirectivityCurves before = rig.engine.directivity();
    ASSERT_FALSE(before.di_pts.empty());
    rig.edit([](Project& project) { project.speakers[0].lp.freq = 300.0; });
    const DirectivityCurves& after = rig.engine.directivity();
    EXPECT_LT(db_at(after.listening_window_pts, 1000.0), db_at(before.listening_window_pts, 1000.0) - 1.0);
    EXPECT_FALSE(after.di_pts.empty());
    EXPECT_FALSE(after.di_pts.same_buffer(before.di_pts));
}

TEST(Engine, ADriverWithoutAnImpulseResponseHasNoCurves) {
    HeadlessEngine rig(project::new_project(project::LoudspeakerDesign{}, {}));
    rig.settle();
    const auto slots_of = [&] { return rig.curve_set(DisplayMode::Speakers).slots; };
    std::vector<CurveSlot> slots = slots_of();
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].label, "Driver 1");
    EXPECT_TRUE(DisplayResponse(slots[0]) == DisplayResponse());

    // Beside a measured driver it stays empty, and one measured driver makes no sum.
    rig.edit([&](Project& project) {
        project.speakers.push_back(driver_at(1, pulse(100)));
        project.n_speakers = 2;
        rig.project.need_rebuild = true;
    });
    slots = slots_of();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_TRUE(DisplayResponse(slots[0]) == DisplayResponse());
    EXPECT_NEAR(db_at(slots[1].resp_pts, 1000.0), 0.0, 0.01);
}

TEST(Engine, ComesToRestWithNotANumberInItsInputs) {
    HeadlessEngine rig(two_way());
    rig.project.speakers[0].causality = rig.settings.threshold_gd_fir_db = std::nan("");
    rig.project.speakers[1].measurements[0].measured_angle_deg = std::nan("");
    rig.settle();
    EXPECT_EQ(rig.commits, 1);
    rig.edit([](Project& project) { project.speakers[0].gain = -6.0; });
    EXPECT_NEAR(db_at(rig.totals().tot_spk.resp_pts, 100.0), -6.0, 0.01);
}

TEST(Engine, AnEditDuringARecomputeIsKeptAndComputedOnceTheRecomputeLands) {
    HeadlessEngine rig(two_way());
    rig.run_until([&] { return rig.engine.recompute_in_flight(); });
    rig.project.speakers[0].gain = rig.project.speakers[1].gain = -6.0;
    rig.raise(project::Change::Processing);
    rig.settle();
    EXPECT_NEAR(db_at(rig.totals().tot_spk.resp_pts, 1000.0), -6.0, 0.01);
}

TEST(Engine, MeasurementsEditedDuringARebuildAreShownOnceAndRebuiltAgain) {
    HeadlessEngine rig(two_way());
    rig.frame();
    ASSERT_TRUE(rig.engine.rebuild_progress());
    EXPECT_GT(rig.engine.rebuild_progress()->total, 0u);
    for (project::Driver& driver : rig.project.speakers)
        driver.level_offset_db = 10.0;
    rig.project.need_rebuild = true;

    rig.run_until([&] { return !rig.totals().tot_spk.ir.empty(); });
    EXPECT_NEAR(db_at(rig.totals().tot_spk.resp_pts, 1000.0), 0.0, 0.01);
    EXPECT_TRUE(rig.engine.rebuild_progress());
    rig.settle();
    EXPECT_NEAR(db_at(rig.totals().tot_spk.resp_pts, 1000.0), 10.0, 0.01);
}

TEST(Engine, AHeldBackOffAxisRequestStartsAfter200MsAndTheNextEditCancelsIt) {
    HeadlessEngine rig(two_way_with_orbits(90));
    rig.recompute();
    EXPECT_EQ(rig.engine.next_deadline(), rig.clock.now() + 200ms);
    rig.clock.advance(199ms);
    rig.step();
    EXPECT_FALSE(rig.engine.work_under_way().offaxis);
    rig.clock.advance(1ms);
    rig.step();
    EXPECT_TRUE(rig.engine.work_under_way().offaxis || !rig.engine.directivity().di_pts.empty());

    rig.project.need_update = true;
    rig.step();
    EXPECT_FALSE(rig.engine.work_under_way().offaxis);
}

TEST(Engine, NothingOfAReplacedProjectLandsInTheNextOne) {
    HeadlessEngine rig(two_way_with_orbits(90));
    rig.run_until([&] { return rig.engine.work_under_way().offaxis; });
    rig.project = two_way();
    rig.engine.project_replaced();
    EXPECT_THAT(rig.totals().tot_spk.ir, IsEmpty());
    rig.run_until([&] {
        EXPECT_THAT(rig.engine.directivity().di_pts, IsEmpty());
        return rig.engine.at_rest();
    });
}

TEST(Engine, CommitsOnceAfterTheCurvesHaveCaughtUp) {
    HeadlessEngine rig(two_way());
    rig.settle();
    EXPECT_EQ(rig.commits, 1);

    rig.project.need_refresh = true;
    rig.settle();
    EXPECT_EQ(rig.commits, 1) << "a requested recompute is no edit";

    rig.edit([](Project& project) { project.speakers[0].gain = 1.0; });
    EXPECT_EQ(rig.commits, 2);
}

TEST(Engine, WarnsOfEachChainThatMayClip) {
    HeadlessEngine rig(two_way());
    rig.project.speakers[1].file_name = "Tweeter";
    rig.edit([](Project& project) {
        project.speakers[1].iir_filters = {{{.freq = 6000.0, .gain_db = 30.0}}, true};
        project.has_global_corr_filter = true;
        project.global_cor.strength = 0.0;
        project.global_cor.gain = 20.0;
    });
    ASSERT_TRUE(rig.engine.driver_clipping(1) && rig.engine.global_clipping());
    EXPECT_FALSE(rig.engine.driver_clipping(0));
    const double excess_db = -rig.engine.driver_clipping(1)->gain_db;
    EXPECT_THAT(
        rig.warnings,
        ElementsAre(phrase("Tweeter: filters may introduce clipping!\n\n{:.1} dB too loud",
                           "Tweeter\u00a0: les filtres risquent de provoquer un écrêtage\u00a0!\n\n{:.1} dB de trop",
                           excess_db),
                    testing::Field(&Phrase::en, testing::StartsWith("Global filters may introduce clipping!"))));

    rig.edit([](Project& project) { project.speakers[1].enabled = false; });
    EXPECT_EQ(rig.warnings.size(), 1u);
    rig.settings.enable_clipping_detection = false;
    rig.edit([](Project&) {});
    EXPECT_THAT(rig.warnings, IsEmpty());
}

TEST(Engine, ReportsAChangeOfTheLevelScaleButNotItsFirstValue) {
    HeadlessEngine rig(two_way());
    rig.project.speakers[0].spl_calibration = project::SplCalibration{.full_scale_spl_db = 110.0};
    rig.settle();
    EXPECT_EQ(rig.level_scale_changes, 0);
    rig.edit([](Project& project) { project.speakers[0].spl_calibration->full_scale_spl_db = 120.0; });
    EXPECT_EQ(rig.level_scale_changes, 1);
    rig.edit([](Project& project) { project.speakers[0].gain = -1.0; });
    EXPECT_EQ(rig.level_scale_changes, 1);
}

TEST(Engine, RunsTheGlobalAutoEqAgainOnlyWhenTheCorrectionBeforeItChanges) {
    using enum dsp::Stage;
    HeadlessEngine rig(two_way());
    rig.project.has_global_corr_filter = rig.project.global_cor.phase_enabled = true;
    rig.project.global_cor.calculation_order = {Magnitude, Iir, Phase};
    rig.project.auto_eq.params.auto_generate = true;
    rig.project.auto_eq.params.max_filters = 1;
    const auto queues_a_run = [&] {
        rig.project.need_update = true;
        bool queued = false;
        rig.run_until([&] {
            queued |= !rig.engine.auto_eq().idle();
            return rig.engine.at_rest();
        });
        return queued;
    };
    EXPECT_FALSE(queues_a_run());
    rig.project.global_cor.phase_offset_deg = 30.0;
    EXPECT_FALSE(queues_a_run());
    rig.project.global_cor.gain = -3.0;
    EXPECT_TRUE(queues_a_run());
}

TEST(Engine, AGlobalAutoEqOfAnAverageWaitsForEveryAngle) {
    Project project = two_way_with_orbits();
    project.auto_eq.params = {.max_filters = 1, .use_listening_window = true};
    HeadlessEngine rig(project);
    rig.settle();
    rig.project.speakers[1].gain = -6.0;
    rig.project.need_update = true;
    (void)rig.engine.ask_auto_eq({.kind = project::AutoEqAsk::Kind::Now}, rig.clock.now());
    while (rig.engine.auto_eq().is_pending(AutoEqTarget::global())) {
        rig.frame();
        rig.clock.advance(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NEAR(db_at(rig.project.speakers[1].find_measurement(30, 0)->filtered_magnitude, 15000.0), -7.25, 0.01);
    rig.settle();
}

TEST(Directivity, FollowsTheClosedFormsAlsoWithResponsesOfMixedLengths) {
    struct Case {
        bool dipole;
        double window_db, power_db;
    };
    for (const auto [dipole, window_db, power_db] : {Case{false, 0.0, 0.0}, Case{true, -0.433, -4.416}}) {
        Project project = loudspeaker({driver_at(0)});
        measure_directions(project.speakers[0], both_orbits(10), [&](AnglePair angles) {
            return pulse(100, dipole ? dipole_gain(angles) : 1.0, angles.horizontal == 20 ? 20000 : 512);
        });
        project.show_sound_power = true;
        HeadlessEngine rig(project);
        rig.settle();
        const DirectivityCurves& curves = rig.engine.directivity();
        for (const double freq_hz : {100.0, 15000.0}) {
            EXPECT_NEAR(db_at(curves.listening_window_pts, freq_hz), window_db, 0.001);
            EXPECT_NEAR(db_at(curves.sound_power_pts, freq_hz), power_db, 0.001);
            EXPECT_NEAR(value_at(curves.di_pts, freq_hz), window_db - power_db, 0.001);
        }
        EXPECT_THAT(curves.early_reflections_pts, IsEmpty()) << "not shown, so not kept";
    }
}

TEST(Directivity, AGlobalCorrectionAimsAtTheListeningWindowOfTheFinishedPass) {
    Project project = loudspeaker({driver_at(0)});
    measure_directions(project.speakers[0], std::vector<AnglePair>{{0, 0}, {20, 0}}, [](AnglePair angles) {
        dsp::Signal response = pulse(100);
        response[101] = angles.horizontal == 0 ? 0.0 : 0.6;
        return response;
    });
    project.has_global_corr_filter = project.global_cor.use_listening_window = true;
    HeadlessEngine rig(project);
    rig.sonogram_window_open = true;
    rig.settle();
    const auto tilt_db = [](dsp::CurveView curve) { return db_at(curve, 1000.0) - db_at(curve, 15000.0); };
    EXPECT_NEAR(tilt_db(rig.engine.directivity().listening_window_pts), 0.0, 0.1);
    EXPECT_LT(tilt_db(rig.totals().tot_spk.resp_pts), -2.0);
    ASSERT_EQ(rig.engine.directivity().sonogram_vd.size(), 2u);
    EXPECT_NEAR(tilt_db(rig.engine.directivity().sonogram_vd[0].magnitude_curve),
                tilt_db(rig.totals().tot_spk.resp_pts), 0.01);
}

} // namespace
} // namespace korvel::engine
