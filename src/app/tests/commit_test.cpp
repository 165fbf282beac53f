#include "app/commit.h"
#include "app/driver_list.h"
#include "app/history/snapshot.h"
#include "app/history/undo.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/measured_project.h"
#include "base/tests/support/wait_limit.h"
#include "engine/driver/tests/support/measured_driver.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <thread>

namespace korvel::app {
namespace {

TEST(Commit, TheFrameCommitsAnEditOnceAndALoadNever) {
    CommitRig app(measured_project(2));
    EXPECT_FALSE(app.edits.project_dirty) << "opening a project does not modify it";
    EXPECT_EQ(app.history.undo_steps(), 0u);

    app.editing.changed |= project::Change::Refresh;
    app.run_until_at_rest();
    EXPECT_EQ(app.history.undo_steps(), 0u) << "a requested recompute is no edit";
    EXPECT_FALSE(app.edits.project_dirty);

    app.edit([](project::Project& project) { project.speakers[0].gain = -3; });
    EXPECT_EQ(app.history.undo_steps(), 1u);
    EXPECT_TRUE(app.edits.project_dirty);
}

TEST(Commit, AlignsAtEachCommitOfAnEditButNotAtALoadsOrARestoresAndTheStepRecomputesWhatItMoved) {
    project::Project opened = engine::fixtures::two_way();
    opened.auto_align_delays = true;
    opened.speakers[1].time_delay_ms = 0.25;
    CommitRig app(opened);
    const auto offset_ms = [&] {
        return app.project.speakers[1].time_delay_ms - app.project.speakers[0].time_delay_ms;
    };
    EXPECT_EQ(offset_ms(), 0.25) << "a project opens with the delays that it was saved with";

    app.editing.changed |= project::Change::Filters; // An edit that changes nothing else.
    app.run_until([&] { return std::abs(offset_ms()) < 1e-9; });
    EXPECT_TRUE(app.engine.recompute_in_flight()) << "the frame's step recomputes the moved delay, off this thread";
    EXPECT_EQ(app.history.undo_steps(), 1u) << "the delay rides in the edit's undo step";
    app.run_until_at_rest();
    EXPECT_NEAR(offset_ms(), 0.0, 1e-9) << "the curves of the aligned delays move nothing again";
    EXPECT_EQ(app.history.undo_steps(), 1u);
    EXPECT_NEAR(engine::fixtures::db_at(app.totals().tot_spk.resp_pts, 2000.0), 0.0, 0.01);

    ASSERT_TRUE(apply_undo(app.history_context()));
    app.run_until_at_rest();
    EXPECT_EQ(offset_ms(), 0.25) << "a restored project keeps the delays that it was captured with";

    app.edit([](project::Project&) {});
    EXPECT_NEAR(offset_ms(), 0.0, 1e-9);
}

TEST(Commit, AWindowsHarmonicAnalysisLandsInTheFrameCommitAndMarksItsDriverStaleWhereTheRecomputeWouldKeepItsRatios) {
    struct Case {
        const char* name;
        bool ratios = false;           ///< The measurement holds THD ratios built from its spectra.
        bool of_this_revision = false; ///< Computed at the driver's current revision.
        bool marked = false;
    };
    const Case cases[] = {
        {"ratios of the driver as it is", true, true, true},
        {"ratios from before the driver's last change, analysed again anyway", true, false, false},
        {"no ratios, analysed once they are shown", false, false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        CommitRig app(measured_project(2));
        project::Driver& live = app.project.speakers[1];
        const std::uint64_t revision = live.data_revision();
        project::OffAxisMeasurement& stored = live.measurements.front();
        stored.thd_raw = each.ratios ? project::SharedCurve(dsp::Curve{{100.0, 0.01}}) : project::SharedCurve();
        stored.thd_data_revision = each.of_this_revision ? revision : revision - 1;
        const std::uint64_t other_revision = app.project.speakers[0].data_revision();
        project::OffAxisMeasurement analysed = stored;
        analysed.thd_spectrum_points = 4096;
        analysed.harmonic_spectra = {Samples(dsp::Signal(8, 0.01))};
        app.editing.analysed_harmonics.push_back({.driver_uid = live.uid, .measurement = analysed});
        app.editing.analysed_harmonics.push_back({.driver_uid = 0xdead, .measurement = analysed});
        EXPECT_NE(stored.thd_spectrum_points, 4096u) << "nothing lands while the windows draw";
        app.frame();
        EXPECT_TRUE(app.editing.analysed_harmonics.empty());
        EXPECT_EQ(stored.thd_spectrum_points, 4096u);
        EXPECT_EQ(stored.harmonic_spectra.size(), 1u);
        EXPECT_EQ(live.data_revision() > revision, each.marked) << "its THD curves are built again from the analysis";
        EXPECT_EQ(app.project.speakers[0].data_revision(), other_revision);
        app.run_until_at_rest();
        EXPECT_EQ(app.history.undo_steps(), 0u) << "an analysis is no edit";
        EXPECT_FALSE(app.edits.project_dirty);
    }
}

/// What comes before the commit in the frame in which an analysis is handed back decides where it lands: the driver
/// gone, it lands nowhere; a capture stored at its angles since keeps the analysis of its own; an undo drops it.
TEST(Commit, AWindowsHarmonicAnalysisLandsOnlyOnTheCaptureItWasMadeFrom) {
    struct Case {
        const char* what;
        std::function<void(CommitRig&)> edit; ///< Made in the frame, before the commit.
        bool lands;
    };
    const Case cases[] = {
        {"nothing", [](CommitRig&) {}, true},
        {"its driver removed", [](CommitRig& app) { app.editing.changed |= remove_driver(app.driver_list(), 1); },
         false},
        {"its measurement captured again",
         [](CommitRig& app) {
             project::OffAxisMeasurement& measurement = app.project.speakers[1].measurements.front();
             measurement.raw_spk_ir = Samples(dsp::Signal(512, 0.0));
             measurement.thd_spectrum_points = 512; // its own analysis
             app.editing.changed |= project::Change::Measurements;
         },
         false},
        {"an undo", [](CommitRig& app) { ASSERT_TRUE(apply_undo(app.history_context())); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommitRig app(measured_project(2));
        app.edit([](project::Project& project) { project.speakers[0].gain = -3.0; });
        const std::uint64_t uid = app.project.speakers[1].uid;
        project::OffAxisMeasurement analysed = app.project.speakers[1].measurements.front();
        analysed.thd_spectrum_points = 4096;
        analysed.harmonic_spectra = {Samples(dsp::Signal(8, 0.01))};
        app.editing.analysed_harmonics.push_back({.driver_uid = uid, .measurement = analysed});
        c.edit(app);
        app.frame();
        EXPECT_TRUE(app.editing.analysed_harmonics.empty());
        std::size_t landed = 0;
        for (const project::Driver& driver : app.project.speakers)
            for (const project::OffAxisMeasurement& measurement : driver.measurements)
                landed += measurement.thd_spectrum_points == 4096 ? 1 : 0;
        EXPECT_EQ(landed, c.lands ? 1u : 0u);
        app.run_until_at_rest();
    }
}

/// Runs the spectrogram of a short decaying response to its end as its window does, each frame handing its work over
/// until a result is in. Tells what the result found; false when none came.
std::optional<engine::FoundRanges> run_spectrogram(CommitRig& app) {
    std::vector<double> samples(2400, 0.0);
    for (std::size_t n = 10; n < 400; ++n)
        samples[n] = std::exp(-static_cast<double>(n) / 50.0) * std::sin(0.3 * static_cast<double>(n));
    const engine::SpectrogramSource source{.response = samples, .rate_hz = 48000.0, .resolution = 2048};
    const engine::PictureMaker no_picture = [](std::size_t side) {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(side * side * 4);
        return engine::PictureCanvas{pixels, *pixels};
    };
    SpectrogramWindow& window = app.analysis_windows.spectrogram;
    window.jobs.update(source, app.analysis.spectrogram, no_picture, {});
    for (const testing_support::WaitLimit limit(std::chrono::seconds(120)); !limit.passed();) {
        hand_over_spectrogram_work(window, app.editing);
        if (app.editing.found_spectrogram_ranges)
            return app.editing.found_spectrogram_ranges;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

/// What the spectrogram found for its automatic crop reaches the settings only through the frame's commit, which
/// writes it into the undo history's present state and the last save too: it is no edit, and an edit after it undoes
/// back to it.
TEST(Commit, WhatTheSpectrogramFoundLandsInTheFrameCommitAsNoEditAndAnUndoComesBackToIt) {
    CommitRig app(measured_project(1));
    app.file.last_saved = extract_snapshot_data(app.project, app.analysis);
    const project::SpectrogramSettings before = app.analysis.spectrogram;
    ASSERT_TRUE(before.crop_cqt_auto);
    const std::optional<engine::FoundRanges> found = run_spectrogram(app);
    ASSERT_TRUE(found);
    const engine::SpectrogramResult& result = app.analysis_windows.spectrogram.jobs.result().value();
    ASSERT_EQ(found->mode, project::TransformMode::Cqt);
    ASSERT_EQ(found->shown_time_start, result.frame.shown_time_start);
    ASSERT_EQ(found->shown_time_end, result.frame.shown_time_end);
    ASSERT_NE(found->shown_time_end, before.crop_cqt_end_ms);
    EXPECT_EQ(app.analysis.spectrogram, before) << "the window hands it over and writes nothing";
    EXPECT_EQ(app.history.baseline().spectrogram, before);

    app.frame();
    const project::SpectrogramSettings& live = app.analysis.spectrogram;
    EXPECT_FALSE(app.editing.found_spectrogram_ranges);
    EXPECT_EQ(std::pair(live.crop_cqt_start_ms, live.crop_cqt_end_ms),
              std::pair(found->shown_time_start, found->shown_time_end));
    EXPECT_TRUE(live.crop_cqt_auto);
    EXPECT_TRUE(app.frames.next) << "the toolbar shows the found crop in the next frame";
    EXPECT_EQ(app.history.baseline().spectrogram, live);
    EXPECT_EQ(app.file.last_saved->spectrogram, live);
    app.run_until_at_rest();
    EXPECT_EQ(app.history.undo_steps(), 0u);
    EXPECT_FALSE(app.edits.project_dirty);
    EXPECT_FALSE(has_unsaved_changes(app.project, app.analysis, app.history, app.file));

    // The user crops by hand: undoing that puts the found crop back, automatic.
    const project::SpectrogramSettings landed = live;
    app.analysis.spectrogram.crop_cqt_auto = false;
    app.analysis.spectrogram.crop_cqt_start_ms = 2.0;
    app.editing.edit_reported = true;
    app.run_until_at_rest();
    ASSERT_EQ(app.history.undo_steps(), 1u);
    ASSERT_TRUE(apply_undo(app.history_context()));
    EXPECT_EQ(app.analysis.spectrogram, landed);
}

/// What the spectrogram found for settings that an undo replaced, in the same frame, is theirs alone: the restored
/// settings are analysed afresh, and keep their own crop meanwhile.
TEST(Commit, WhatTheSpectrogramFoundForSettingsUndoneInTheSameFrameIsDropped) {
    CommitRig app(measured_project(1));
    app.analysis.spectrogram.spec_smooth_idx = 2;
    app.editing.edit_reported = true;
    app.run_until_at_rest();
    ASSERT_EQ(app.history.undo_steps(), 1u);
    ASSERT_TRUE(run_spectrogram(app));
    ASSERT_TRUE(apply_undo(app.history_context()));
    const project::SpectrogramSettings restored = app.analysis.spectrogram;
    app.frame();
    EXPECT_EQ(app.analysis.spectrogram, restored);
    EXPECT_EQ(app.history.baseline().spectrogram, restored);
}

} // namespace
} // namespace korvel::app
