#include "app/commit.h"
#include "app/history/undo.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/splice_at_once.h"
#include "app/tests/support/test_app.h"
#include "project/tests/support/sample_projects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvel::app {
namespace {

using project::NearFieldElementKind;
using project::SpliceProject;

using project::hann_pulse;

/// A driver measured at three angles in its enclosure, with a splice of one captured cone.
struct SplicedDriver : TestApp {
    SplicedDriver() {
        settings.nearfield_boundary_elements = false;
        project::Project opened = project::project_of(1);
        project::Driver& driver = opened.speakers[0];
        driver.init_fs = 48'000;
        driver.measurements[0].raw_spk_ir = hann_pulse(144, 0.5);
        for (const int angle : {30, 60}) {
            project::OffAxisMeasurement& measurement = driver.measurement_at_or_insert(angle, 0);
            measurement.raw_spk_ir = hann_pulse(150, 0.4);
        }
        SpliceProject& splice = start_nearfield_splice(driver);
        const std::uint32_t cone = add_splice_element(splice, NearFieldElementKind::Driver);
        splice.elements[cone].raw_ir = hann_pulse(144, 1.0);
        splice.elements[cone].sample_rate = 48'000;
        splice.elements[cone].sd_cm2 = 200;
        set_element_window(splice.elements[cone], 0.0, 400.0);
        splice.far_field_window_stop_ms = 10.0;
        open(std::move(opened));
    }

    project::Driver& driver() { return project.speakers[0]; }

    /// Runs frames until the job's outcome lands.
    std::expected<SpliceApplication, SpliceApplicationDropped> land(SpliceApplicationJob& job) {
        std::optional<std::expected<SpliceApplication, SpliceApplicationDropped>> landed;
        repeat_until([&] {
            frame([&] {
                landed = job.land({project, settings});
                if (landed && *landed)
                    editing.changed |= (*landed)->changed;
            });
            return landed.has_value();
        });
        run_until_at_rest();
        return *landed;
    }
};

/// The job splices what the call in the click does, and its landing is one undo step that undo takes back whole.
TEST(SpliceApplicationJob, LandsWhatTheClickWouldHaveDoneInOneUndoStep) {
    SplicedDriver direct;
    direct.frame([&] {
        direct.editing.changed |= apply_nearfield_splice({direct.project, direct.settings}, 0).changed;
    });
    direct.run_until_at_rest();

    SplicedDriver app;
    const std::size_t steps = app.history.undo_steps();
    SpliceApplicationJob job;
    std::optional<Samples> read_meanwhile;
    app.frame([&] {
        ASSERT_TRUE(job.start(app.project, app.engine.splice_applications, app.wake_up, 0));
        // What reads or exports the curves waits for the application, and for what its landing sets off.
        EXPECT_FALSE(curves_final(app.project, app.engine, app.editing));
        when_computed(app.commit_context(), [&] { read_meanwhile = app.driver().measurements[0].spliced_ir; });
    });
    EXPECT_TRUE(job.running());
    EXPECT_FALSE(app.engine.at_rest());
    const auto landed = app.land(job);
    EXPECT_EQ(read_meanwhile, direct.driver().measurements[0].spliced_ir) << "read before the application landed";
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->spliced, 3u);
    EXPECT_TRUE(landed->measurements_changed);
    EXPECT_FALSE(job.running());

    const SpliceProject& splice = *app.driver().nearfield_splice;
    EXPECT_TRUE(splice.finalized);
    EXPECT_EQ(splice.applied_with_boundary_elements, false);
    EXPECT_TRUE(splice.applied_as_flows);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& spliced = app.driver().measurements[i].spliced_ir;
        ASSERT_FALSE(spliced.empty());
        EXPECT_EQ(spliced, direct.driver().measurements[i].spliced_ir) << i;
    }
    EXPECT_EQ(app.history.undo_steps(), steps + 1);
    app.frame([&] { EXPECT_TRUE(apply_undo(app.history_context())); });
    app.run_until_at_rest();
    EXPECT_FALSE(app.driver().nearfield_splice->finalized);
    for (const auto& measurement : app.driver().measurements)
        EXPECT_TRUE(measurement.spliced_ir.empty());
}

/// A spliced project saved and opened again holds the same responses, and splicing it again gives them bit for bit.
TEST(SpliceApplication, SavedReopenedAndSplicedAgainIsIdentical) {
    SplicedDriver app;
    app.frame([&] {
        const SpliceApplication applied = apply_nearfield_splice({app.project, app.settings}, 0);
        EXPECT_EQ(applied.spliced, 3u);
        app.editing.changed |= applied.changed;
    });
    app.run_until_at_rest();
    std::vector<Samples> spliced;
    for (const auto& measurement : app.driver().measurements) {
        ASSERT_FALSE(measurement.spliced_ir.empty());
        spliced.push_back(measurement.spliced_ir);
    }
    const std::filesystem::path file = app.folder / "spliced.kvl";
    ASSERT_TRUE(save_as_path(app.save_context(), file));

    TestApp reopened;
    reopened.settings.nearfield_boundary_elements = false;
    ASSERT_TRUE(load_project_from_path(reopened.project_replacement(), file));
    reopened.run_until_at_rest();
    const project::Driver& driver = reopened.project.speakers[0];
    ASSERT_TRUE(driver.nearfield_splice && driver.nearfield_splice->finalized);
    ASSERT_EQ(driver.measurements.size(), spliced.size());
    for (std::size_t i = 0; i < spliced.size(); ++i)
        EXPECT_EQ(driver.measurements[i].spliced_ir, spliced[i]) << "as read, measurement " << i;

    reopened.frame([&] {
        const SpliceApplication applied = apply_nearfield_splice({reopened.project, reopened.settings}, 0);
        EXPECT_EQ(applied.spliced, 3u);
        reopened.editing.changed |= applied.changed;
    });
    reopened.run_until_at_rest();
    for (std::size_t i = 0; i < spliced.size(); ++i)
        EXPECT_EQ(driver.measurements[i].spliced_ir, spliced[i]) << "spliced again, measurement " << i;
}

/// An application that finds nothing to splice (no far-field window) lands as no edit: nothing to recompute, no undo
/// step.
TEST(SpliceApplicationJob, OneThatSplicesNothingReportsNoChange) {
    SplicedDriver app;
    app.driver().nearfield_splice->far_field_window_stop_ms = 0.0;
    const std::size_t steps = app.history.undo_steps();
    SpliceApplicationJob job;
    app.frame([&] { ASSERT_TRUE(job.start(app.project, app.engine.splice_applications, app.wake_up, 0)); });
    const auto landed = app.land(job);
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->spliced.value_or(0), 0u);
    EXPECT_EQ(landed->changed, project::Change::None);
    EXPECT_FALSE(app.driver().nearfield_splice->finalized);
    EXPECT_EQ(app.history.undo_steps(), steps);
}

TEST(SpliceApplicationJob, ACancelledJobLandsNothing) {
    SplicedDriver app;
    const std::size_t steps = app.history.undo_steps();
    SpliceApplicationJob job;
    app.frame([&] {
        ASSERT_TRUE(job.start(app.project, app.engine.splice_applications, app.wake_up, 0));
        job.cancel();
    });
    EXPECT_FALSE(job.running());
    EXPECT_TRUE(app.engine.splice_applications.drivers().empty()) << "nothing is left to wait for";
    app.frame([&] { EXPECT_FALSE(job.land({app.project, app.settings})); });
    app.run_until_at_rest();
    EXPECT_FALSE(app.driver().nearfield_splice->finalized);
    EXPECT_TRUE(app.driver().measurements[0].spliced_ir.empty());
    EXPECT_EQ(app.history.undo_steps(), steps);
}

/// What was computed from another recipe or for other measurements is dropped, and says why.
TEST(SpliceApplicationJob, AnOutdatedApplicationIsDropped) {
    {
        SplicedDriver app;
        SpliceApplicationJob job;
        app.frame([&] {
            ASSERT_TRUE(job.start(app.project, app.engine.splice_applications, app.wake_up, 0));
            app.driver().nearfield_splice->transition_stop_hz = 300.0;
        });
        EXPECT_EQ(app.land(job), std::unexpected(SpliceApplicationDropped::RecipeChanged));
        EXPECT_FALSE(app.driver().nearfield_splice->finalized);
        EXPECT_TRUE(app.driver().measurements[0].spliced_ir.empty());
    }
    {
        SplicedDriver app;
        SpliceApplicationJob job;
        app.frame([&] {
            ASSERT_TRUE(job.start(app.project, app.engine.splice_applications, app.wake_up, 0));
            app.driver().measurements[1].raw_spk_ir = hann_pulse(160, 0.3);
        });
        EXPECT_EQ(app.land(job), std::unexpected(SpliceApplicationDropped::DriverChanged));
        EXPECT_TRUE(app.driver().measurements[0].spliced_ir.empty());
    }
    SplicedDriver app;
    app.frame([&] { app.project.speakers[0].nearfield_splice.reset(); });
    SpliceApplicationJob job;
    EXPECT_FALSE(job.start(app.project, app.engine.splice_applications, app.wake_up, 0)) << "no splice, no job";
    EXPECT_FALSE(job.running());
}

} // namespace
} // namespace korvel::app
