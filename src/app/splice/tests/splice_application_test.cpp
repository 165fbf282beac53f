#include "app/commit.h"
#include "app/geometry/geometry_edits.h"
#include "app/history/undo.h"
#include "app/measurements/measurement_list.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/repeat_until.h"
#include "app/tests/support/splice_at_once.h"
#include "app/tests/support/test_app.h"
#include "project/tests/support/sample_projects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace korvel::app {
namespace {

using project::NearFieldElementKind;
using project::SpliceProject;

using project::hann_pulse;

using Outcome = std::expected<SpliceApplication, SpliceApplicationDropped>;

/// That driver's project under the commit's rule, with the edge model.
struct SplicedDriver : CommitRig {
    SplicedDriver() {
        settings.nearfield_boundary_elements = false;
        open(spliced_project());
    }

    project::Driver& driver() { return project.speakers[0]; }

    /// A frame whose drawing does `draw` before the commit.
    void frame(FunctionRef<void()> draw) {
        draw();
        CommitRig::frame();
    }
    using CommitRig::frame;

    bool start(SpliceApplicationJob& job) {
        auto work = take_splice_application(project, 0);
        if (work)
            job.start(std::move(*work), engine.splice_applications, wake_up);
        return work.has_value();
    }

    /// Runs frames until the job has finished, handing it over as the wizard does in its drawing, and has told what
    /// became of it; `after` stands for what the windows drawn later in the frame of the hand-over do.
    Outcome land(
        SpliceApplicationJob& job, FunctionRef<void()> after = [] {}) {
        std::optional<Outcome> outcome;
        bool handed_over = false;
        repeat_until([&] {
            frame([&] {
                outcome = job.poll(editing.finished_splices);
                const bool handing_over = !handed_over && !editing.finished_splices.empty();
                handed_over |= handing_over;
                if (handing_over)
                    after();
            });
            return outcome.has_value();
        });
        run_until_at_rest();
        return *outcome;
    }

    const WakeUp wake_up = [] {};
};

/// The job splices what the call in the click does. What it computed reaches the driver only through the frame's
/// commit, and is one undo step that undo takes back whole; what reads the curves meanwhile waits for it.
TEST(SpliceApplicationJob, LandsWhatTheClickWouldHaveDoneInTheFramesCommitAsOneUndoStep) {
    SplicedDriver direct;
    direct.frame([&] { direct.editing.changed |= apply_nearfield_splice(direct.project, 0).changed; });
    direct.run_until_at_rest();

    SplicedDriver app;
    const project::Driver committed = app.driver();
    const std::size_t steps = app.history.undo_steps();
    SpliceApplicationJob job;
    std::optional<Samples> read_meanwhile;
    app.frame([&] {
        ASSERT_TRUE(app.start(job));
        // What reads or exports the curves waits for the application, and for what its landing sets off.
        EXPECT_FALSE(curves_final(app.project, app.engine, app.editing));
        when_computed(app.commit_context(), [&] { read_meanwhile = app.driver().measurements[0].spliced_ir; });
    });
    EXPECT_TRUE(project::eq_driver_record(app.driver(), committed)) << "taking the work writes nothing";
    const project::Driver taken = app.driver();
    EXPECT_TRUE(job.running());
    EXPECT_FALSE(app.engine.at_rest());
    const Outcome outcome = app.land(job, [&] {
        EXPECT_TRUE(project::eq_driver_record(app.driver(), taken)) << "the driver is written by the commit only";
        EXPECT_FALSE(curves_final(app.project, app.engine, app.editing)) << "handed over, not landed";
        EXPECT_FALSE(edits_committed(app.project, app.engine, app.editing, app.edits)) << "an edit that waits to land";
    });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->spliced, 3u);
    EXPECT_TRUE(outcome->measurements_changed);
    EXPECT_FALSE(job.running());
    EXPECT_TRUE(app.editing.finished_splices.empty());
    EXPECT_TRUE(app.engine.splice_applications.drivers().empty());
    EXPECT_EQ(read_meanwhile, direct.driver().measurements[0].spliced_ir) << "read before the application landed";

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
    EXPECT_TRUE(project::eq_driver_record(app.driver(), committed));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(app.driver().measurements[i].spliced_ir.empty()) << i;
}

/// What comes after the application was handed over, later in the same frame, decides what lands: an edit of the
/// driver or of its splice, or an undo or a redo, drops it. The job tells what became of it, which is what the driver
/// then holds, where it told what landing would have done as the work was handed over.
TEST(SpliceApplicationJob, WhatComesBeforeTheCommitDecidesWhatLandsAndTheJobTellsThat) {
    struct Case {
        const char* what;
        std::function<void(SplicedDriver&)> make;
        std::optional<SpliceApplicationDropped> reason; ///< None: landed.
    };
    const auto edited = [](std::function<void(project::Driver&)> edit) {
        return [edit](SplicedDriver& app) {
            edit(app.driver());
            app.editing.changed |= project::Change::Filters;
        };
    };
    const Case cases[] = {
        {"nothing", [](SplicedDriver&) {}, std::nullopt},
        {"another driver's edit", [](SplicedDriver& app) { app.editing.changed |= project::Change::Filters; },
         std::nullopt},
        {"the splice edited", edited([](project::Driver& d) { d.nearfield_splice->transition_stop_hz = 300.0; }),
         SpliceApplicationDropped::RecipeChanged},
        {"a measurement replaced",
         edited([](project::Driver& d) { d.measurements[1].raw_spk_ir = hann_pulse(160, 0.3); }),
         SpliceApplicationDropped::DriverChanged},
        {"the enclosure edited",
         [](SplicedDriver& app) {
             const project::Enclosure& enclosure = app.project.speaker_geometry.enclosures.front();
             project::MeasurementPose pose = enclosure.horizontal;
             pose.axis_lateral_mm = -30.0;
             app.editing.changed |=
                 set_measurement_pose(app.project, enclosure.id, MeasurementAxis::Horizontal, pose).value();
         },
         SpliceApplicationDropped::EnclosureChanged},
        {"the enclosure and the splice edited",
         [](SplicedDriver& app) {
             const project::Enclosure& enclosure = app.project.speaker_geometry.enclosures.front();
             app.editing.changed |= set_reference_point(app.project, enclosure.id, 0.0, 20.0);
             app.driver().nearfield_splice->transition_stop_hz = 300.0;
         },
         SpliceApplicationDropped::RecipeChanged},
        {"an undo", [](SplicedDriver& app) { ASSERT_TRUE(apply_undo(app.history_context())); },
         SpliceApplicationDropped::Restored},
        {"a redo",
         [](SplicedDriver& app) {
             ASSERT_TRUE(apply_undo(app.history_context()));
             ASSERT_TRUE(apply_redo(app.history_context()));
         },
         SpliceApplicationDropped::Restored},
    };
    for (const Case& c : cases) {
        SplicedDriver app;
        app.edit([](project::Project& project) { project.speakers[0].gain = -3.0; });
        SpliceApplicationJob job;
        app.frame([&] { ASSERT_TRUE(app.start(job)); });
        const Outcome outcome = app.land(job, [&] { c.make(app); });
        if (c.reason)
            EXPECT_EQ(outcome, std::unexpected(*c.reason)) << c.what;
        else
            EXPECT_TRUE(outcome) << c.what;
        EXPECT_EQ(app.driver().nearfield_splice->finalized, outcome.has_value()) << c.what;
        for (const auto& measurement : app.driver().measurements)
            EXPECT_EQ(measurement.spliced_ir.empty(), !outcome) << c.what;
        EXPECT_TRUE(app.engine.splice_applications.drivers().empty()) << c.what;
    }
}

/// An application handed over in the frame of a removal, or landed after one, puts nothing back: the removal holds and
/// the job says why; one handed over before a splice was ever applied lands as it would have.
TEST(SpliceApplicationJob, ARemovalBeforeTheCommitHoldsOverTheApplicationItOutdates) {
    const auto remove = [](SplicedDriver& app) {
        app.editing.changed |= remove_nearfield_splice({app.project, app.settings}, 0).changed;
    };
    for (const bool applied_before : {true, false}) {
        SplicedDriver app;
        if (applied_before) {
            SpliceApplicationJob first;
            app.frame([&] { ASSERT_TRUE(app.start(first)); });
            ASSERT_TRUE(app.land(first));
            ASSERT_TRUE(app.driver().nearfield_splice->finalized);
        }
        SpliceApplicationJob job;
        app.frame([&] { ASSERT_TRUE(app.start(job)); });
        const Outcome outcome = app.land(job, [&] { remove(app); });
        const project::Driver& driver = app.driver();
        if (applied_before) {
            EXPECT_EQ(outcome, std::unexpected(SpliceApplicationDropped::Removed));
            EXPECT_FALSE(driver.nearfield_splice->finalized);
            EXPECT_TRUE(std::ranges::all_of(driver.measurements, [](const auto& m) { return m.spliced_ir.empty(); }));
        } else {
            EXPECT_TRUE(outcome) << "a removal of nothing outdates nothing";
            EXPECT_TRUE(driver.nearfield_splice->finalized);
        }
        EXPECT_TRUE(app.engine.splice_applications.drivers().empty());
    }
    EXPECT_EQ(splice_application_dropped_text(SpliceApplicationDropped::Removed),
              "The splice was removed from the measurements while it was being applied: nothing was applied.");
    EXPECT_EQ(splice_application_dropped_text(SpliceApplicationDropped::EnclosureChanged),
              "The enclosure was edited while the splice was being applied: apply it again.");
}

/// The rebuild splices measurements that came in after the splice was applied, and lands what it did only on the
/// measurements and the splice as it was given them; what came between holds, and is rebuilt from: a removal, also
/// where none of the measurements had a spliced response yet for it to take back, a capture stored again, an undo of
/// the import.
TEST(SpliceApplicationJob, WhatComesWhileTheRebuildSplicesNewMeasurementsHolds) {
    enum class Imported : std::uint8_t { All, AllButTheSecond, None };
    struct Case {
        const char* what;
        std::function<void(SplicedDriver&)> edit; ///< Made in a frame before the rebuild lands.
        bool applied;                             ///< The splice is applied at the end, and every measurement spliced.
        Imported imported;                        ///< Which measurements are those imported at the end.
    };
    const Case cases[] = {
        {"nothing", [](SplicedDriver&) {}, true, Imported::All},
        {"the splice removed",
         [](SplicedDriver& app) {
             app.editing.changed |= remove_nearfield_splice({app.project, app.settings}, 0).changed;
         },
         false, Imported::All},
        {"a measurement captured again",
         [](SplicedDriver& app) {
             app.driver().measurements[1].raw_spk_ir = hann_pulse(150, 0.35);
             app.editing.changed |= mark_measurements_changed({app.project, app.settings});
         },
         true, Imported::AllButTheSecond},
        {"the import undone", [](SplicedDriver& app) { ASSERT_TRUE(apply_undo(app.history_context())); }, true,
         Imported::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplicedDriver app;
        // Stored as the wizard stores it, in line with its enclosure.
        app.frame(
            [&] { app.editing.changed |= store_nearfield_splice(app.project, 0, *app.driver().nearfield_splice); });
        SpliceApplicationJob job;
        app.frame([&] { ASSERT_TRUE(app.start(job)); });
        ASSERT_TRUE(app.land(job));
        const project::Driver applied = app.driver();
        // Every measurement imported again: none has a spliced response, and the rebuild that they ask for splices
        // them.
        const Samples imported = hann_pulse(140, 0.45);
        app.frame([&] {
            for (project::OffAxisMeasurement& measurement : app.driver().measurements) {
                measurement.raw_spk_ir = imported;
                measurement.spliced_ir = {};
            }
            app.editing.changed |= mark_measurements_changed({app.project, app.settings});
        });
        ASSERT_TRUE(app.engine.rebuild_progress()) << "the rebuild runs";
        app.frame([&] { c.edit(app); });
        app.run_until_at_rest();
        const project::Driver& driver = app.driver();
        EXPECT_EQ(driver.nearfield_splice->finalized, c.applied);
        for (std::size_t i = 0; i < driver.measurements.size(); ++i) {
            const project::OffAxisMeasurement& measurement = driver.measurements[i];
            EXPECT_EQ(measurement.spliced_ir.empty(), !c.applied) << i;
            const bool imported_here =
                c.imported == Imported::All || (c.imported == Imported::AllButTheSecond && i != 1);
            EXPECT_EQ(measurement.raw_spk_ir.same_buffer(imported), imported_here) << i;
            if (c.imported == Imported::None) {
                EXPECT_EQ(measurement.raw_spk_ir, applied.measurements[i].raw_spk_ir) << i;
                EXPECT_EQ(measurement.spliced_ir, applied.measurements[i].spliced_ir) << "spliced again alike " << i;
            }
        }
    }
}

/// An application that finds nothing to splice (here no rate to read the measurements at) lands as no edit: nothing
/// to recompute, no undo step. One that would find nothing to predict from, and nothing spliced to take back, is not
/// even taken.
TEST(SpliceApplicationJob, OneThatSplicesNothingReportsNoChange) {
    SplicedDriver empty;
    empty.driver().nearfield_splice->elements.clear();
    SpliceApplicationJob refused;
    EXPECT_FALSE(empty.start(refused));
    EXPECT_FALSE(refused.running());

    SplicedDriver app;
    app.driver().init_fs = 0;
    // Settled, as the wizard stores it: the application moves none of its numbers either.
    SpliceCache cache;
    (void)settle_splice(*app.driver().nearfield_splice, app.driver(), cache);
    const std::size_t steps = app.history.undo_steps();
    SpliceApplicationJob job;
    app.frame([&] { ASSERT_TRUE(app.start(job)); });
    const Outcome outcome = app.land(job);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->spliced.value_or(0), 0u);
    EXPECT_EQ(outcome->changed, project::Change::None);
    EXPECT_FALSE(app.driver().nearfield_splice->finalized);
    EXPECT_EQ(app.history.undo_steps(), steps);
}

TEST(SpliceApplicationJob, ACancelledJobLandsNothing) {
    SplicedDriver app;
    const std::size_t steps = app.history.undo_steps();
    SpliceApplicationJob job;
    app.frame([&] {
        ASSERT_TRUE(app.start(job));
        job.cancel();
    });
    EXPECT_FALSE(job.running());
    EXPECT_TRUE(app.engine.splice_applications.drivers().empty()) << "nothing is left to wait for";
    app.frame([&] { EXPECT_FALSE(job.poll(app.editing.finished_splices)); });
    app.run_until_at_rest();
    EXPECT_FALSE(app.driver().nearfield_splice->finalized);
    EXPECT_TRUE(app.driver().measurements[0].spliced_ir.empty());
    EXPECT_EQ(app.history.undo_steps(), steps);
}

/// What was computed from another recipe or for other measurements is dropped as it lands, and the job says why.
TEST(SpliceApplicationJob, AnOutdatedApplicationIsDropped) {
    {
        SplicedDriver app;
        SpliceApplicationJob job;
        app.frame([&] {
            ASSERT_TRUE(app.start(job));
            app.driver().nearfield_splice->transition_stop_hz = 300.0;
        });
        EXPECT_EQ(app.land(job), std::unexpected(SpliceApplicationDropped::RecipeChanged));
        EXPECT_TRUE(app.editing.finished_splices.empty());
        EXPECT_FALSE(app.driver().nearfield_splice->finalized);
        EXPECT_TRUE(app.driver().measurements[0].spliced_ir.empty());
    }
    {
        SplicedDriver app;
        SpliceApplicationJob job;
        app.frame([&] {
            ASSERT_TRUE(app.start(job));
            app.driver().measurements[1].raw_spk_ir = hann_pulse(160, 0.3);
        });
        EXPECT_EQ(app.land(job), std::unexpected(SpliceApplicationDropped::DriverChanged));
        EXPECT_TRUE(app.driver().measurements[0].spliced_ir.empty());
    }
    SplicedDriver app;
    app.frame([&] { app.project.speakers[0].nearfield_splice.reset(); });
    SpliceApplicationJob job;
    EXPECT_FALSE(app.start(job)) << "no splice, no job";
    EXPECT_FALSE(job.running());
}

/// A spliced project saved and opened again holds the same responses, and splicing it again gives them bit for bit.
/// The save and the opening are the application's own, so this runs on the whole application.
TEST(SpliceApplication, SavedReopenedAndSplicedAgainIsIdentical) {
    TestApp app;
    app.settings.nearfield_boundary_elements = false;
    app.open(spliced_project());
    app.frame([&] {
        const SpliceApplication applied = apply_nearfield_splice(app.project, 0);
        EXPECT_EQ(applied.spliced, 3u);
        app.editing.changed |= applied.changed;
    });
    app.run_until_at_rest();
    std::vector<Samples> spliced;
    for (const auto& measurement : app.project.speakers[0].measurements) {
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
        const SpliceApplication applied = apply_nearfield_splice(reopened.project, 0);
        EXPECT_EQ(applied.spliced, 3u);
        reopened.editing.changed |= applied.changed;
    });
    reopened.run_until_at_rest();
    for (std::size_t i = 0; i < spliced.size(); ++i)
        EXPECT_EQ(driver.measurements[i].spliced_ir, spliced[i]) << "spliced again, measurement " << i;
}

} // namespace
} // namespace korvel::app
