#include "app/commit.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/measured_project.h"

#include <gmock/gmock.h>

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

} // namespace
} // namespace korvel::app
