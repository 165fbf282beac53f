#include "app/commit.h"
#include "app/driver_list.h"
#include "app/drivers/driver_edits.h"
#include "app/history/snapshot_manager.h"
#include "app/history/undo.h"
#include "app/project_files/saving.h"
#include "app/tests/support/measured_project.h"
#include "app/tests/support/test_app.h"
#include "base/format.h"
#include "project/tables.h"
#include "project/tests/support/sample_projects.h"
#include "records/compare.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>

namespace korvel::app {
namespace {

using namespace std::chrono_literals;
using project::Project;
using testing::ElementsAre;
using testing::IsEmpty;

double& gain(TestApp& app) {
    return app.project.speakers[0].gain;
}

void set_gain(TestApp& app, double gain_db) {
    app.edit([&](Project& project) { project.speakers[0].gain = gain_db; });
}

bool undo(TestApp& app) {
    const bool restored = apply_undo(app.history_context());
    app.run_until_at_rest();
    return restored;
}

/// Stands for the capture engines: a value for each driver, and the positions that were told to stop.
struct Captures : PerDriver<int> {
    using PerDriver::PerDriver;
    void stop_driver_measurement(std::size_t index) override { stopped.push_back(index); }
    std::vector<std::size_t> stopped;
};

/// Each record that differs from `record` in one member, with that member's key: a number one more, a switch flipped,
/// a choice another of its names.
template <class T>
std::vector<std::pair<std::string, T>> one_member_changed(const T& record) {
    // A name of each choice that is not its default.
    constexpr std::string_view choice_names[] = {"Stft", "Hann", "Surface", "NormalizeTo0deg", "OverlayPlot"};
    const std::string text = records::to_json(record).value();
    const records::Members members = records::json_members(text).value().value();
    std::vector<std::pair<std::string, T>> changed;
    for (const records::Member& member : members) {
        const std::string_view value = member.value;
        std::vector<std::string> others;
        if (value == "true" || value == "false")
            others.emplace_back(value == "true" ? "false" : "true");
        else if (value.starts_with('"'))
            for (const std::string_view name : choice_names)
                others.push_back(sformat("\"{}\"", name));
        else if (value.find_first_of(".eE") == std::string_view::npos)
            others.push_back(std::to_string(std::stoll(std::string(value)) + 1));
        else
            others.push_back(sformat("{}", std::stod(std::string(value)) + 1));
        for (const std::string& other : others) {
            std::string edited = text;
            edited.replace(static_cast<std::size_t>(value.data() - text.data()), value.size(), other);
            if (const Result<T> read = records::from_json<T>(edited); read && !records::equal(*read, record)) {
                changed.emplace_back(member.key, *read);
                break;
            }
        }
    }
    EXPECT_EQ(changed.size(), members.size()) << "every member changed";
    return changed;
}

/// Every setting of the analysis windows that the project file keeps, changed alone, in a project opened or saved:
/// each is a change to save; the spectrogram's analysis is an undo step, its display and the directivity window's
/// settings are none.
TEST(History, EveryAnalysisWindowSettingIsAChangeToSaveButOnlyTheSpectrogramsAnalysisIsAStep) {
    constexpr std::string_view spectrogram_display[] = {"display_min_db", "display_max_db",     "wf_slices",
                                                        "wf_display",     "normalize_per_band", "show_group_delay",
                                                        "view_3d",        "swap_axes"};
    std::vector<std::tuple<std::string, AnalysisSettings, bool>> cases;
    for (auto& [key, spectrogram] : one_member_changed(AnalysisSettings{}.spectrogram))
        cases.emplace_back("spectrogram." + key, AnalysisSettings{.spectrogram = spectrogram},
                           std::ranges::find(spectrogram_display, key) == std::end(spectrogram_display));
    for (auto& [key, directivity] : one_member_changed(AnalysisSettings{}.directivity_sonogram))
        cases.emplace_back("directivity_sonogram." + key, AnalysisSettings{.directivity_sonogram = directivity}, false);
    ASSERT_EQ(cases.size(), 30u + 19u);
    for (const bool saved : {false, true}) {
        for (const auto& [key, changed, undoable] : cases) {
            SCOPED_TRACE(sformat("{}{}", key, saved ? ", saved" : ""));
            const Project project;
            AnalysisSettings analysis;
            SnapshotManager history;
            FileStanding file{.views = analysis};
            reset_snapshots(history, project, analysis);
            if (saved)
                file.last_saved = extract_snapshot_data(project, analysis);
            EXPECT_FALSE(has_unsaved_changes(project, analysis, history, file));
            analysis = changed;
            EXPECT_TRUE(has_unsaved_changes(project, analysis, history, file));
            EXPECT_FALSE(is_as_last_saved(file, project, analysis));
            EXPECT_EQ(capture_snapshot(history, project, analysis), undoable);
        }
    }
}

TEST(History, KeepsTheLastFiftySteps) {
    TestApp app;
    for (int step = 1; step <= 51; ++step) {
        gain(app) = step;
        ASSERT_TRUE(capture_snapshot(app.history, app.project, app.analysis));
    }
    EXPECT_EQ(app.history.undo_steps(), 50u);
    while (apply_undo(app.history_context())) {
    }
    EXPECT_EQ(gain(app), 1.0);
}

TEST(History, RedoSurvivesTheRecomputeAndEndsWithTheNextEdit) {
    TestApp app;
    app.open(measured_project(2));
    EXPECT_FALSE(has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
    set_gain(app, -3);
    set_gain(app, -6);

    ASSERT_TRUE(undo(app));
    ASSERT_TRUE(undo(app));
    EXPECT_FALSE(has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
    EXPECT_FALSE(undo(app));
    ASSERT_TRUE(apply_redo(app.history_context()));
    app.run_until_at_rest();
    EXPECT_EQ(gain(app), -3);

    set_gain(app, -9);
    EXPECT_FALSE(can_redo(app.history, app.edits));
    EXPECT_EQ(app.history.undo_steps(), 2u);
}

TEST(History, AnEditWhileAnUndoIsRecomputedIsAStepOfItsOwn) {
    TestApp app;
    app.open(measured_project(2));
    set_gain(app, -3);
    set_gain(app, -6);
    ASSERT_TRUE(apply_undo(app.history_context()));
    app.frame();
    ASSERT_TRUE(app.engine.recompute_busy());
    app.frame([&] {
        app.project.speakers[1].gain = -2;
        app.editing.edit_reported = true;
    });
    ASSERT_TRUE(app.engine.recompute_busy());
    app.run_until_at_rest();
    EXPECT_FALSE(can_redo(app.history, app.edits));

    ASSERT_TRUE(undo(app));
    EXPECT_EQ(gain(app), -3);
    EXPECT_EQ(app.project.speakers[1].gain, 0);
    EXPECT_TRUE(can_redo(app.history, app.edits));
}

/// An undo or a redo and an edit in one frame. After the restore, the edit is a step of its own, which the frame
/// commits: it ends the redo, and one undo takes back only it. Before the restore, the edit is
/// the latest step: undo takes it back, and there is nothing to redo over it.
TEST(History, AnEditInTheFrameOfAnUndoOrARedoIsAStepAndIsNeverLost) {
    enum class Order { EditAfter, EditBefore };
    for (const bool redoing : {false, true})
        for (const Order order : {Order::EditAfter, Order::EditBefore}) {
            SCOPED_TRACE(testing::Message() << (redoing ? "redo" : "undo") << ", order " << static_cast<int>(order));
            TestApp app;
            app.open(measured_project(2));
            set_gain(app, -3);
            set_gain(app, -6);
            if (redoing) {
                ASSERT_TRUE(undo(app));
            }
            const double before = gain(app);
            const auto edit = [&] {
                app.project.speakers[1].gain = -2;
                app.editing.edit_reported = true;
            };
            bool restored = false;
            app.frame([&] {
                if (order == Order::EditBefore)
                    edit();
                restored = redoing ? apply_redo(app.history_context()) : apply_undo(app.history_context());
                if (order != Order::EditBefore)
                    edit();
            });
            app.run_until_at_rest();

            if (order == Order::EditBefore) {
                if (redoing) {
                    // Refused: the edit stands, and is the step that undo takes back.
                    EXPECT_FALSE(restored);
                    EXPECT_EQ(app.project.speakers[1].gain, -2);
                    EXPECT_FALSE(can_redo(app.history, app.edits));
                    ASSERT_TRUE(undo(app));
                    EXPECT_EQ(app.project.speakers[1].gain, 0);
                    EXPECT_EQ(gain(app), before);
                } else {
                    EXPECT_TRUE(restored);
                    EXPECT_EQ(app.project.speakers[1].gain, 0);
                    EXPECT_EQ(gain(app), before);
                    ASSERT_TRUE(apply_redo(app.history_context()));
                    app.run_until_at_rest();
                    EXPECT_EQ(app.project.speakers[1].gain, -2);
                }
                continue;
            }
            const double restored_gain = redoing ? -6 : -3;
            EXPECT_TRUE(restored);
            EXPECT_EQ(gain(app), restored_gain);
            EXPECT_FALSE(can_redo(app.history, app.edits));
            ASSERT_TRUE(undo(app));
            EXPECT_EQ(gain(app), restored_gain);
            EXPECT_EQ(app.project.speakers[1].gain, 0);
            EXPECT_TRUE(can_redo(app.history, app.edits));
        }
}

TEST(History, ADragOfAHundredFramesIsOneStep) {
    TestApp app;
    for (int step = 1; step <= 100; ++step) {
        app.frame([&] {
            gain(app) = -0.1 * step;
            app.editing.edit_reported = app.editing.pointer_busy = true;
        });
        app.time.advance(16ms);
    }
    EXPECT_EQ(app.history.undo_steps(), 0u);
    app.run_until_at_rest();
    EXPECT_EQ(app.history.undo_steps(), 1u);
}

TEST(History, TypingIsCommittedOnceAfterItsLastKeystroke) {
    TestApp app;
    EXPECT_TRUE(app.store.save(
        app.stored())); // What start-up changed in the settings, saved a second later, is no deadline here.
    const auto type = [&](const char* key) {
        app.frame([&] {
            app.project.speakers[0].measurement_notes += key;
            app.editing.edit_reported = *key != '\0';
            app.editing.text_editing = true;
        });
    };
    type("a");
    app.time.advance(500ms);
    type("b");
    EXPECT_EQ(app.frames.next, app.time.now() + 600ms);
    app.time.advance(599ms);
    type("");
    EXPECT_EQ(app.history.undo_steps(), 0u);
    app.time.advance(1ms);
    type("");
    EXPECT_EQ(app.history.undo_steps(), 1u);
}

TEST(History, AFieldThatMerelyKeepsTheFocusDoesNotHoldTheAutoEqBack) {
    TestApp app;
    const engine::AutoEqTarget target = engine::AutoEqTarget::global();
    const auto focused_frame = [&](bool typed) {
        app.frame([&] {
            app.editing.edit_reported = typed;
            app.editing.text_editing = true;
        });
    };
    app.frame([&] {
        app.editing.changed |= project::Change::auto_eq({.kind = project::AutoEqAsk::Kind::AfterSettling});
        app.editing.edit_reported = true;
        app.editing.text_editing = true;
    });
    app.time.advance(599ms);
    focused_frame(false);
    EXPECT_TRUE(app.engine.auto_eq().is_pending(target));
    app.time.advance(1ms);
    focused_frame(false);
    EXPECT_FALSE(app.engine.auto_eq().is_pending(target));
}

TEST(History, AnAutoEqRunAskedInTheFrameOfAnUndoIsDroppedWithTheStateItWasAskedFor) {
    for (const bool undone : {false, true}) {
        SCOPED_TRACE(undone ? "undone" : "kept");
        TestApp app;
        set_gain(app, -3);
        app.frame([&] {
            app.editing.changed |= project::Change::auto_eq({.kind = project::AutoEqAsk::Kind::AfterSettling});
            if (undone) {
                EXPECT_TRUE(apply_undo(app.history_context()));
            }
        });
        EXPECT_EQ(app.engine.auto_eq().is_pending(engine::AutoEqTarget::global()), !undone);
    }
}

/// A new driver is put in the project's enclosure as the next frame starts: that is part of adding it, not a step of
/// its own that an undo would take back only for the next frame to put it there again.
TEST(History, ADriverAddedAndPlacedIsOneStep) {
    TestApp app;
    app.open(measured_project(2));
    const std::size_t steps = app.history.undo_steps();
    app.editing.changed |= add_new_driver(app.project, app.settings).changed;
    app.run_until_at_rest();
    ASSERT_EQ(app.project.speakers.size(), 3u);
    EXPECT_TRUE(app.project.speakers[2].enclosure_id);
    EXPECT_EQ(app.history.undo_steps(), steps + 1);

    ASSERT_TRUE(undo(app));
    EXPECT_EQ(app.project.speakers.size(), 2u);
    EXPECT_TRUE(can_redo(app.history, app.edits));
}

TEST(History, AnUncommittedEditIsUndoneFirstAndCanBeRedone) {
    TestApp app;
    app.frame([&] {
        gain(app) = -4;
        app.editing.edit_reported = app.editing.pointer_busy = true;
    });
    EXPECT_TRUE(can_undo(app.history, app.edits));
    ASSERT_TRUE(undo(app));
    EXPECT_EQ(gain(app), 0);
    ASSERT_TRUE(apply_redo(app.history_context()));
    EXPECT_EQ(gain(app), -4);
}

TEST(History, ViewSettingsAreOutsideIt) {
    TestApp app;
    app.edit([](Project& project) { project.show_thd = true, project.smooth_idx = 3; });
    EXPECT_FALSE(has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
    // The spectrogram's display is kept in the file, so closing asks before it drops it; it is no undo step either.
    app.analysis.spectrogram.display_min_db = -80;
    app.run_until_at_rest();
    EXPECT_TRUE(has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
    EXPECT_EQ(app.history.undo_steps(), 0u);

    app.analysis.spectrogram.crop_cqt_end_ms = 12;
    ASSERT_TRUE(capture_snapshot(app.history, app.project, app.analysis));
    // The spectrogram has seen these settings, and asks for nothing more.
    engine::SpectrogramJobs& jobs = app.analysis_windows.spectrogram.jobs;
    jobs.update({}, app.analysis.spectrogram, {}, {});
    ASSERT_FALSE(jobs.job_asked_for());
    ASSERT_TRUE(undo(app));
    EXPECT_EQ(app.analysis.spectrogram.crop_cqt_end_ms, 0);
    EXPECT_EQ(app.analysis.spectrogram.display_min_db, -80);
    EXPECT_TRUE(app.project.show_thd);
    // The picture of the crop undone is drawn again.
    EXPECT_TRUE(jobs.job_asked_for());
}

TEST(History, UndoingARemovalReturnsTheSameBuffersAndCurves) {
    TestApp app;
    app.open(measured_project(3));
    const double* samples = app.project.speakers[1].measurements[0].raw_spk_ir.data();
    const Samples sum = app.engine.totals().tot_spk_raw_ir;
    app.editing.changed |= remove_driver(app.driver_list(), 1);
    app.run_until_at_rest();

    ASSERT_TRUE(apply_undo(app.history_context()));
    EXPECT_EQ(app.project.speakers[1].measurements[0].raw_spk_ir.data(), samples);
    EXPECT_FALSE(app.project.speakers[2].selected_mag_curve.empty()) << "the others keep their curves meanwhile";
    app.run_until_at_rest();
    EXPECT_TRUE(std::ranges::equal(app.engine.totals().tot_spk_raw_ir, sum));
}

TEST(History, UndoingANewMeasurementBringsTheOldCurvesBack) {
    TestApp app;
    app.open(measured_project(1));
    const Samples before = app.engine.totals().tot_spk_raw_ir;
    app.edit([&](Project& project) {
        project.speakers[0].measurements[0].raw_spk_ir = project::ramp(512);
        app.editing.changed |= project::Change::Measurements;
    });
    ASSERT_FALSE(std::ranges::equal(app.engine.totals().tot_spk_raw_ir, before));
    ASSERT_TRUE(undo(app));
    EXPECT_TRUE(std::ranges::equal(app.engine.totals().tot_spk_raw_ir, before));
}

TEST(History, UndoingAFirstImportLeavesTheDriverWithoutCurves) {
    TestApp app;
    Project project = measured_project(2);
    project.speakers[1].measurements[0].raw_spk_ir = {};
    app.open(project);
    const Samples before = app.engine.totals().tot_spk_raw_ir;
    app.edit([&](Project& edited) {
        edited.speakers[1].measurements[0].raw_spk_ir = project::ramp(512);
        app.editing.changed |= project::Change::Measurements;
    });
    ASSERT_FALSE(app.project.speakers[1].measurements[0].rebuilt_ir.empty());

    ASSERT_TRUE(undo(app));
    const project::OffAxisMeasurement& restored = app.project.speakers[1].measurements[0];
    EXPECT_TRUE(restored.rebuilt_ir.empty());
    EXPECT_TRUE(restored.filtered_ir.empty());
    EXPECT_TRUE(std::ranges::equal(app.engine.totals().tot_spk_raw_ir, before));
}

TEST(History, ARestoreStopsTheCapturesOfTheDriversThatItDisplaces) {
    TestApp app;
    app.open(project::project_of(3));
    Captures captures(app.driver_companions);
    set_gain(app, -1);
    undo(app);
    EXPECT_THAT(captures.stopped, IsEmpty());

    app.editing.changed |= swap_drivers(app.driver_list(), 0, 2);
    app.run_until_at_rest();
    undo(app);
    EXPECT_THAT(captures.stopped, ElementsAre(0, 2));
}

TEST(DriverList, WindowsAndCompanionsFollowTheirDrivers) {
    TestApp app;
    app.open(project::project_of(4));
    Captures captures(app.driver_companions);
    captures[0] = 7;
    app.windows.lp_wins_open[0] = true;
    app.windows.speaker_ir_windows[0].ir_name = "Woofer";
    EXPECT_TRUE(open_target_curve_window(app.windows.target_curve_windows, TargetCurveKind::DriverPhase, 0));

    app.editing.changed |= move_driver_to(app.driver_list(), 0, 3);
    app.editing.changed |= remove_driver(app.driver_list(), 1);
    std::vector<std::uint32_t> ids;
    for (const project::Driver& driver : app.project.drivers())
        ids.push_back(driver.id);
    EXPECT_THAT(ids, ElementsAre(1, 3, 0));
    EXPECT_THAT(captures.stopped, ElementsAre(1));
    EXPECT_EQ(captures[2], 7);
    EXPECT_EQ(app.windows.lp_wins_open, (DriverFlags{false, false, true}));
    EXPECT_EQ(app.windows.target_curve_windows.driver_phase_open, (DriverFlags{false, false, true}));
    EXPECT_EQ(app.windows.speaker_ir_windows[2].ir_name, "Woofer");
    EXPECT_EQ(app.windows.speaker_ir_windows[2].driver_index, 2u);

    app.run_until_at_rest();
    EXPECT_EQ(swap_drivers(app.driver_list(), 1, 1), project::Change::None);
    EXPECT_EQ(swap_drivers(app.driver_list(), 0, 3), project::Change::None);
    EXPECT_EQ(remove_driver(app.driver_list(), 3), project::Change::None);
}

} // namespace
} // namespace korvel::app
