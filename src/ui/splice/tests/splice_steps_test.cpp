#include "app/geometry/geometry_edits.h"
#include "app/history/undo.h"
#include "app/measurements/ir_window.h"
#include "app/measurements/measurement_list.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/repeat_until.h"
#include "app/tests/support/splice_at_once.h"
#include "base/files.h"
#include "base/format.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "project/tests/support/sample_projects.h"
#include "ui/hosting/window_hosting.h"
#include "ui/hosting/windows.h"
#include "ui/splice/finish_preview.h"
#include "ui/splice/splice_host.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>

namespace korvel::ui {
namespace {

using project::NearFieldElementKind;
using project::SpliceProject;
using project::SpliceWizardStep;

using project::hann_pulse;

/// A measured driver in its enclosure with a splice of one captured cone and one captured vent under it, its wizard
/// open.
class SpliceSteps : public testing::Test {
protected:
    explicit SpliceSteps(const gui::DriverOptions& options = {}) : korvel(options) {
        korvel.app.settings.nearfield_boundary_elements = false;
        project::Project opened = project::project_of(1);
        project::Driver& driver = opened.speakers[0];
        driver.init_fs = 48'000;
        driver.measurements[0].raw_spk_ir = hann_pulse(144, 0.5);
        SpliceProject& splice = app::start_nearfield_splice(driver);
        for (const auto kind : {NearFieldElementKind::Driver, NearFieldElementKind::Vent}) {
            const std::uint32_t id = app::add_splice_element(splice, kind);
            project::NearFieldElement& element = splice.elements[id];
            element.raw_ir = hann_pulse(144, kind == NearFieldElementKind::Driver ? 1.0 : 0.3);
            element.sample_rate = 48'000;
            element.sd_cm2 = kind == NearFieldElementKind::Driver ? 200 : 30;
            element.mic_distance_mm = 5;
            // The cone in the middle of the front, the vent under it.
            element.position = project::OnFace{project::EnclosureFace::Front, 0.0,
                                               kind == NearFieldElementKind::Driver ? 0.0 : -150.0};
            app::set_element_window(element, 0.0, 400.0);
        }
        splice.far_field_window_stop_ms = 10.0;
        korvel.open(std::move(opened));
    }

    project::Driver& driver() { return korvel.app.project.speakers[0]; }

    void show_step(SpliceWizardStep step) {
        driver().nearfield_splice->wizard_step = step;
        app::open_splice_window(korvel.app.splice_windows, korvel.app.project, 0);
        korvel.run_until_at_rest();
        korvel.use_window(splice_window_id(0));
    }

    TestWindow korvel;
};

/// After an application, a new on-axis capture (the rebuild splices it with the level the splice held) or another box
/// leaves the measurements spliced otherwise than the splice gives now: the last step says so in place of the count
/// line, in both languages, and an application again brings the count line back.
TEST_F(SpliceSteps, TheLastStepSaysWhenTheSplicedMeasurementsNoLongerMatch) {
    const std::vector<std::pair<const char*, std::function<void(app::TestApp&)>>> edits = {
        {"the on-axis 6 dB lower",
         [](app::TestApp& app) {
             app.frame([&] {
                 project::OffAxisMeasurement& on_axis = app.project.speakers[0].measurements[0];
                 on_axis.raw_spk_ir = hann_pulse(144, 0.25);
                 on_axis.spliced_ir = {};
                 app.editing.changed |= app::mark_measurements_changed({app.project, app.settings});
             });
         }},
        {"a wider box",
         [](app::TestApp& app) {
             const std::uint32_t id = *app.project.speakers[0].enclosure_id;
             project::EnclosureGeometry shape = app.project.speaker_geometry.find_enclosure(id)->shape;
             std::get<project::Parallelepiped>(shape).width_mm += 100.0;
             app.frame([&] { app.editing.changed |= app::set_enclosure_shape(app.project, id, shape); });
         }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        show_step(SpliceWizardStep::Done);
        korvel.click("Apply to all measurements");
        ASSERT_TRUE(korvel.run_until([&] { return korvel.shows("Applied to 1 measurement(s) - raw captures"); }));
        korvel.run_until_at_rest();

        edit(korvel.app);
        korvel.run_until_at_rest();
        EXPECT_TRUE(korvel.shows("The 1 spliced measurement(s) no longer match the splice. Changed since they were "
                                 "spliced: the predicted level"));
        EXPECT_TRUE(korvel.shows("Apply it again (Re-apply to all measurements)"));
        EXPECT_FALSE(korvel.shows("raw captures are now overridden"));
        {
            const ScopeExit english([] { set_language(Language::English); });
            set_language(Language::French);
            korvel.run_until_at_rest();
            EXPECT_TRUE(korvel.shows("Les 1 mesure(s) raccordée(s) ne correspondent plus au raccordement."));
        }
        korvel.run_until_at_rest();
        korvel.click("Re-apply to all measurements");
        ASSERT_TRUE(korvel.run_until([&] { return korvel.shows("Applied to 1 measurement(s) - raw captures"); }));
        EXPECT_FALSE(korvel.shows("no longer match"));
        korvel.click("Remove splice from measurements");
        korvel.run_until_at_rest();
    }
}

/// The impulse-response window's near-field card tells what the measurements hold of the splice by the line that the
/// last step shows: not applied, applied, no longer matching with the setting that moved named, and, once the splice as
/// it stands cannot be applied again, kept as spliced with the refusal, never the advice to apply again.
TEST_F(SpliceSteps, TheNearFieldCardAndTheLastStepTellOneStateLine) {
    const auto card_shows = [&](std::string_view text) {
        app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
        korvel.run_until_at_rest();
        korvel.use_window(Window{windows::driver_ir}.id());
        if (!korvel.shows("Vent - imported")) {
            korvel.click("Near-field measurements (splicing)");
            korvel.run_until_at_rest();
        }
        const bool shown = korvel.shows(text);
        if (app::splice_window_open(korvel.app.splice_windows, 0))
            korvel.use_window(splice_window_id(0));
        return shown;
    };
    const auto both_show = [&](std::string_view text) {
        show_step(SpliceWizardStep::Done);
        EXPECT_TRUE(korvel.shows(text)) << "the last step: " << text;
        EXPECT_TRUE(card_shows(text)) << "the card: " << text;
    };
    EXPECT_TRUE(card_shows("Not applied: the measurements hold their raw captures."));

    show_step(SpliceWizardStep::Done);
    korvel.click("Apply to all measurements");
    ASSERT_TRUE(korvel.run_until([&] { return korvel.shows("Applied to 1 measurement(s) - raw captures"); }));
    both_show("Applied to 1 measurement(s) - raw captures are now overridden by the splice.");

    const auto store = [&](const std::function<void(SpliceProject&)>& edit) {
        korvel.app.frame([&] {
            SpliceProject splice = *driver().nearfield_splice;
            edit(splice);
            korvel.app.editing.changed |= app::store_nearfield_splice(korvel.app.project, 0, std::move(splice));
        });
        korvel.run_until_at_rest();
    };
    store([](SpliceProject& splice) {
        splice.predicted_level_gain_db += 3.0;
        splice.level_chosen_by_hand = true;
    });
    both_show("The 1 spliced measurement(s) no longer match the splice. Changed since they were spliced: the predicted "
              "level. Apply it again (Re-apply to all measurements)");

    store([](SpliceProject& splice) { app::set_element_window(splice.elements[0], 0.0, 2.5); });
    both_show("The 1 spliced measurement(s) stay as they were spliced, and the splice as it stands cannot be applied "
              "again. Not applied: the window of Driver lets nothing of its response through");
    EXPECT_FALSE(korvel.shows("Apply it again"));
    EXPECT_FALSE(korvel.shows("Not applied: the window of Driver lets nothing of its response through, only noise or "
                              "silence: open it over the pulse in its capture window (step 1).\nThe 1"))
        << "the refusal is told once";
}

/// A far-field window opened after the direct sound lets only noise through: the readout says so in place of a floor,
/// and the last step refuses the apply for it.
TEST_F(SpliceSteps, AFarFieldWindowOverNoiseIsToldByTheReadoutAndRefused) {
    driver().nearfield_splice->far_field_window_start_ms = 100.0;
    driver().nearfield_splice->far_field_window_stop_ms = 200.0;
    show_step(SpliceWizardStep::FarFieldWindowAndPredictedLevel);
    EXPECT_TRUE(korvel.shows("far-field valid above — (the far-field window lets only noise through)"));
    EXPECT_TRUE(korvel.shows("The far-field window lets nothing of the on-axis response through, only noise or "
                             "silence: open it over the direct sound (step 5)."));
    show_step(SpliceWizardStep::Done);
    EXPECT_TRUE(korvel.shows("Not applied: the far-field window lets nothing of the on-axis response through"));
}

/// A cone's place is the enclosure's: its greyed fields say so and where it is set.
TEST_F(SpliceSteps, TheConesGreyedPlaceSaysWhereItIsSet) {
    show_step(SpliceWizardStep::Positioning);
    EXPECT_TRUE(korvel.shows("Driver's place is the enclosure's ("));
    EXPECT_TRUE(korvel.shows("): set it with the drivers' positions in the IR window, polar mode."));
    EXPECT_FALSE(korvel.shows("Vent's place is the enclosure's"));
}

/// Applying lands from its job as one undo step with the count line; an application that splices nothing but takes
/// back the earlier splice says only the count, in a toast, and still counts as a change of the measurements.
TEST_F(SpliceSteps, ApplyingReportsTheCountAndIsOneUndoStep) {
    show_step(SpliceWizardStep::Done);
    EXPECT_TRUE(korvel.shows("Run \"Apply to all measurements\" above to see a preview."));
    const std::size_t steps = korvel.app.history.undo_steps();
    korvel.click("Apply to all measurements");
    ASSERT_TRUE(korvel.run_until([&] { return korvel.shows("Applied to 1 measurement(s) - raw captures"); }));
    korvel.run_until_at_rest();
    EXPECT_TRUE(driver().nearfield_splice->finalized);
    EXPECT_FALSE(driver().measurements[0].spliced_ir.empty());
    EXPECT_EQ(korvel.app.history.undo_steps(), steps + 1);
    EXPECT_TRUE(korvel.has("Re-apply to all measurements"));
    EXPECT_TRUE(korvel.shows("Recipe is finalized"));
    EXPECT_FALSE(korvel.shows("see a preview")) << "the preview plot replaces the invitation";
    EXPECT_TRUE(korvel.run_until([&] { return korvel.shows("Raw (unspliced)") && korvel.shows("Spliced"); }))
        << "the preview's curves, made on their own thread, arrive";

    korvel.click("Remove splice from measurements");
    korvel.run_until_at_rest();
    EXPECT_FALSE(driver().nearfield_splice->finalized);
    EXPECT_TRUE(driver().measurements[0].spliced_ir.empty());
    EXPECT_FALSE(korvel.shows("Applied to 1 measurement(s)")) << "the count line goes with the splice";

    korvel.click("Apply to all measurements");
    ASSERT_TRUE(korvel.run_until([&] { return korvel.shows("Applied to 1 measurement(s)"); }));
    // Without an element there is nothing to predict, and so nothing to splice.
    korvel.app.edit([](project::Project& project) { project.speakers[0].nearfield_splice->elements.clear(); });
    korvel.click("Re-apply to all measurements");
    const auto says_nothing_was_spliced = [&] {
        return std::ranges::any_of(korvel.app.toasts.list(), [](const view::Toast& toast) {
            return toast.kind == view::ToastKind::Warning && toast.shown_text() == "Applied to 0 measurement(s).";
        });
    };
    ASSERT_TRUE(korvel.run_until(says_nothing_was_spliced)) << "once, as a toast: no line outlives what it says";
    korvel.run_until_at_rest();
    EXPECT_FALSE(korvel.shows("raw captures are now overridden"));
    EXPECT_TRUE(driver().measurements[0].spliced_ir.empty()) << "the earlier splice was taken back";
    EXPECT_TRUE(driver().nearfield_splice->finalized) << "as the application wrote it";
    EXPECT_FALSE(korvel.find("Remove splice from measurements").enabled) << "nothing is spliced";
}

/// What the assistant reads and exports at once after a click on Apply, and what get_status says meanwhile, against
/// the same once everything has landed: the reads wait for the application, and for what its landing sets off.
TEST_F(SpliceSteps, AReadOrAnExportRightAfterApplyingAnswersWithTheSplicedMeasurements) {
    // Enough polar angles for the application to outlast the frames that the reads arrive in.
    korvel.app.edit([](project::Project& project) {
        for (int angle = 10; angle <= 180; angle += 10)
            project.speakers[0].measurement_at_or_insert(angle, 0).raw_spk_ir =
                hann_pulse(144, 0.5 * std::cos(angle * std::numbers::pi / 360.0));
    });
    show_step(SpliceWizardStep::Done);
    int round = 0;
    const auto reads = [&] {
        const std::filesystem::path folder = korvel.app.folder / sformat("round-{}", round++);
        std::filesystem::create_directory(folder);
        const std::pair<std::string_view, Json::Object> calls[] = {
            {"get_status", {}},
            {"get_measurement", {{"driver", 1}}},
            {"export_measurement", {{"driver", 1}, {"folder", folder.native()}}},
        };
        std::vector<std::shared_ptr<Channel<agent::Reply>>> pending;
        for (const auto& [tool, params] : calls) {
            pending.push_back(std::make_shared<Channel<agent::Reply>>());
            korvel.window.assistant().inbox()->send({{.client = "Claude", .tool = std::string(tool), .params = params},
                                                     agent::ReplySender(pending.back())});
        }
        std::vector<std::string> answers(pending.size());
        std::vector<bool> got(pending.size());
        EXPECT_TRUE(korvel.run_until(
            [&] {
                korvel.use_window(gui::main_window);
                if (korvel.has("Allow"))
                    korvel.click("Allow");
                for (std::size_t i = 0; i < pending.size(); ++i)
                    if (std::optional<agent::Reply> reply = pending[i]->try_receive()) {
                        got[i] = true;
                        answers[i] =
                            replace_all(*reply ? **reply : "refused: " + reply->error(), folder.string(), "{folder}");
                    }
                return std::ranges::all_of(got, std::identity{});
            },
            60));
        for (const auto& file : std::filesystem::directory_iterator(folder))
            answers.push_back(file.path().filename().string() + "\n" + read_file(file.path()).value_or(""));
        korvel.use_window(splice_window_id(0));
        return answers;
    };
    std::vector<std::string> before = reads();
    korvel.run_until_at_rest();

    korvel.click("Apply to all measurements");
    ASSERT_TRUE(korvel.app.splice_windows.find(0)->state.application.running());
    std::vector<std::string> at_once = reads();
    EXPECT_THAT(at_once[0], testing::HasSubstr("- Running: applying Driver 1's near-field splice to its measurements"));
    ASSERT_TRUE(korvel.run_until([&] { return !driver().measurements[0].spliced_ir.empty(); }));
    korvel.run_until_at_rest();
    std::vector<std::string> landed = reads();
    EXPECT_THAT(landed[0], testing::Not(testing::HasSubstr("- Running:")));
    ASSERT_EQ(at_once.size(), landed.size());
    for (std::size_t i = 1; i < landed.size(); ++i) {
        const std::string read = landed[i].substr(0, landed[i].find('\n'));
        EXPECT_TRUE(at_once[i] == landed[i]) << read << ": answered before the splice landed";
        EXPECT_TRUE(before[i] != landed[i]) << read << ": the splice changes nothing that this reads";
    }
}

/// Without a timing reference an element's capture tells, under its Measure button, where its response arrived, for as
/// long as the element holds that capture.
TEST_F(SpliceSteps, AnElementsCaptureWithoutATimingReferenceSaysWhenItsResponseArrived) {
    show_step(SpliceWizardStep::ElementCapture);
    const app::SpliceWindow& window = *korvel.app.splice_windows.find(0);
    korvel.click("✅ Driver");
    korvel.run_until_at_rest();
    korvel.click("🎤 Measure");
    ASSERT_TRUE(window.capture.measuring());
    app::repeat_until([&] {
        korvel.advance(0.05);
        korvel.frame();
        return !window.capturing_element;
    });
    korvel.run_until_at_rest();
    // The virtual interface's timestamps are exact: a wire's arrival, give or take the least uncertainty.
    const std::string_view told = "Last capture: arrival +0.0 ms ± 15.0 ms (no timing reference)";
    EXPECT_TRUE(korvel.shows(told));

    // The line is the capture's: undoing the capture takes it away, and redoing it brings it back.
    ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    EXPECT_FALSE(korvel.shows(told));
    ASSERT_TRUE(app::apply_redo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    EXPECT_TRUE(korvel.shows(told));
}

/// A near-field capture that lands in the frame of a click on "Remove splice from measurements" lands into what the
/// removal leaves: the measurements are back on their raw captures, the splice is no longer applied, the element holds
/// the new capture, and one undo takes back both, to the splice applied as it was.
TEST_F(SpliceSteps, ACaptureLandingInTheFrameOfTheRemovalLandsIntoWhatTheRemovalLeaves) {
    show_step(SpliceWizardStep::Done);
    korvel.click("Apply to all measurements");
    ASSERT_TRUE(korvel.run_until([&] { return korvel.shows("Applied to 1 measurement(s) - raw captures"); }));
    korvel.run_until_at_rest();
    ASSERT_TRUE(driver().nearfield_splice->finalized);
    const Samples capture_before = driver().nearfield_splice->elements[0].raw_ir;

    const app::SpliceWindow& window = *korvel.app.splice_windows.find(0);
    korvel.app.sound->with_rig([](audio::VirtualRig& rig) { rig.hold_at_s = 0.1; });
    korvel.click("Elements");
    korvel.click("✅ Driver");
    korvel.click("🎤 Measure");
    ASSERT_TRUE(window.capture.measuring());
    korvel.click("Done");
    app::repeat_until([&] {
        korvel.advance(0.05);
        korvel.frame();
        return korvel.app.sound->holding();
    });
    // The button is pressed while the sweep plays, and let go in the frame that takes in the finished capture.
    const gui::Widget remove = korvel.find("Remove splice from measurements");
    korvel.move_to(remove.rect.intersection(remove.clip).center());
    korvel.press();
    korvel.app.sound->with_rig([](audio::VirtualRig& rig) { rig.hold_at_s.reset(); });
    app::repeat_until([&] { return window.capture.capture_status() == capture::CaptureState::Complete; });
    ASSERT_TRUE(window.capturing_element) << "no frame took the capture in before the click";
    const std::size_t steps = korvel.app.history.undo_steps();
    korvel.release();
    ASSERT_FALSE(window.capturing_element) << "the capture landed in the click's frame";
    korvel.run_until_at_rest();

    const project::SpliceProject& stored = *driver().nearfield_splice;
    EXPECT_FALSE(stored.finalized) << "the removal holds";
    EXPECT_TRUE(driver().measurements[0].spliced_ir.empty());
    EXPECT_FALSE(stored.elements[0].raw_ir.same_buffer(capture_before)) << "the capture landed";
    EXPECT_FALSE(korvel.shows("Recipe is finalized"));
    EXPECT_FALSE(korvel.find("Remove splice from measurements").enabled);
    EXPECT_EQ(korvel.app.history.undo_steps(), steps + 1) << "one frame, one undo step";

    ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    EXPECT_TRUE(driver().nearfield_splice->finalized);
    EXPECT_FALSE(driver().measurements[0].spliced_ir.empty());
    EXPECT_TRUE(driver().nearfield_splice->elements[0].raw_ir.same_buffer(capture_before));
}

/// A capture that a project saved before the silence check still holds is refused at the apply, which is disabled
/// with the reason beside it until the capture is taken again.
TEST_F(SpliceSteps, ASavedSilentCaptureDisablesTheApply) {
    driver().nearfield_splice->elements[1].raw_ir = hann_pulse(144, 1e-5);
    show_step(SpliceWizardStep::Done);
    EXPECT_TRUE(korvel.shows("Not applied: the capture of Vent holds no signal"));
    EXPECT_FALSE(korvel.find("Apply to all measurements").enabled);
    if (const char* folder = std::getenv("KORVEL_SCREENSHOTS"))
        korvel.screenshot(std::filesystem::path(folder) / "splice-apply-refused.png");

    korvel.app.edit([](project::Project& project) {
        project.speakers[0].nearfield_splice->elements[1].raw_ir = hann_pulse(144, 0.3);
    });
    korvel.run_until_at_rest();
    EXPECT_FALSE(korvel.shows("Not applied"));
    EXPECT_TRUE(korvel.find("Apply to all measurements").enabled);
}

/// Whichever step was left undone, the Apply is disabled with the reason beside it, naming that step, and a click on
/// it splices nothing; the same rule refuses the assistant's apply.
TEST_F(SpliceSteps, AStepLeftUndoneDisablesTheApply) {
    struct Fresh : SpliceSteps {
        void TestBody() override {}
        using SpliceSteps::driver;
        using SpliceSteps::korvel;
        using SpliceSteps::show_step;
    };
    for (const app::StepLeftUndone& c : app::steps_left_undone()) {
        Fresh fresh;
        fresh.korvel.app.edit(c.undo);
        fresh.show_step(SpliceWizardStep::Done);
        EXPECT_TRUE(fresh.korvel.shows(c.refusal)) << c.what;
        EXPECT_FALSE(fresh.korvel.find("Apply to all measurements").enabled) << c.what;
        fresh.korvel.click("Apply to all measurements");
        fresh.korvel.run_until_at_rest();
        EXPECT_TRUE(fresh.driver().measurements[0].spliced_ir.empty()) << c.what;
        EXPECT_FALSE(fresh.driver().nearfield_splice->finalized) << c.what;
    }
    show_step(SpliceWizardStep::Done);
    EXPECT_FALSE(korvel.shows("Not applied")) << "every step done";
    EXPECT_TRUE(korvel.find("Apply to all measurements").enabled);
}

TEST_F(SpliceSteps, LevelsStepShowsTheGroupAndTheReferenceDriver) {
    show_step(SpliceWizardStep::LevelMatching);
    EXPECT_TRUE(korvel.has("Auto-match vents to driver(s)"));
    EXPECT_TRUE(korvel.shows("0 dB (reference)"));
    EXPECT_TRUE(korvel.has("Auto-sync all elements"));
    EXPECT_EQ(korvel.app.splice_windows.all().front()->state.sync_lowpass_hz, 300.0);
    EXPECT_THAT(korvel.clipped_labels(), testing::IsEmpty());
}

/// The copy of the splice that the wizard shows, settled.
const SpliceProject& shown_splice(const TestWindow& korvel) {
    return korvel.app.splice_windows.find(0)->state.splice;
}

/// A copy of the project, to compare with what it becomes.
struct ProjectCopy {
    project::ProjectSettings settings;
    std::vector<project::Driver> drivers;

    explicit ProjectCopy(const project::Project& project) : settings(project.settings()), drivers(project.speakers) {}
    bool same_as(const project::Project& project) const {
        return settings == project.settings() && project::eq_driver_records(drivers, project.speakers);
    }
};

/// Every rule of the wizard moves this splice: an empty far-field window, a transition band below every valid range,
/// and the level and the offset free to follow what they are matched to.
void unsettle(TestWindow& korvel) {
    korvel.app.edit([](project::Project& project) {
        SpliceProject& splice = *project.speakers[0].nearfield_splice;
        splice.far_field_window_stop_ms = 0.0;
        splice.transition_start_hz = 2.0;
        splice.transition_stop_hz = 3.0;
        splice.predicted_level_gain_db = 7.0;
        splice.nearfield_time_offset_ms = 9.0;
    });
}

/// Whichever step is shown, the wizard shows the splice settled, and the project stays as it was, without an undo
/// step: nothing is written while a step draws.
TEST_F(SpliceSteps, ShowingAStepWritesNothingIntoTheProject) {
    unsettle(korvel);
    for (const auto step : {SpliceWizardStep::ElementCapture, SpliceWizardStep::Geometry, SpliceWizardStep::Positioning,
                            SpliceWizardStep::LevelMatching, SpliceWizardStep::FarFieldWindowAndPredictedLevel,
                            SpliceWizardStep::TransitionBlend, SpliceWizardStep::Done}) {
        driver().nearfield_splice->wizard_step = step;
        const ProjectCopy before(korvel.app.project);
        const std::size_t steps = korvel.app.history.undo_steps();
        show_step(step);
        korvel.advance(1);
        korvel.run_until_at_rest();
        EXPECT_TRUE(before.same_as(korvel.app.project)) << project::wizard_step_title(step);
        EXPECT_EQ(korvel.app.history.undo_steps(), steps) << project::wizard_step_title(step);

        const SpliceProject& shown = shown_splice(korvel);
        EXPECT_EQ(shown.wizard_step, step);
        EXPECT_GT(shown.far_field_window_stop_ms, 0.0) << "the empty window is reset on every step";
        EXPECT_GE(shown.transition_start_hz, 5.0) << "the band is held on every step";
        EXPECT_NE(shown.predicted_level_gain_db, 7.0) << "the level follows the low frequencies on every step";
        EXPECT_NE(shown.nearfield_time_offset_ms, 9.0) << "the offset follows the matched one on every step";
    }
}

/// Showing the transition step pulls a band outside the valid range back into it in what it shows; the user's next
/// edit stores the band as shown, as one undo step.
TEST_F(SpliceSteps, TheTransitionBandIsKeptWithinTheValidRange) {
    korvel.app.edit([](project::Project& project) {
        SpliceProject& splice = *project.speakers[0].nearfield_splice;
        splice.transition_start_hz = 2.0;
        splice.transition_stop_hz = 3.0;
    });
    const std::size_t steps = korvel.app.history.undo_steps();
    show_step(SpliceWizardStep::TransitionBlend);
    const SpliceProject& shown = shown_splice(korvel);
    EXPECT_GE(shown.transition_start_hz, 5.0);
    EXPECT_GE(shown.transition_stop_hz, shown.transition_start_hz) << "the stop pushed up to the start at the least";
    EXPECT_EQ(driver().nearfield_splice->transition_start_hz, 2.0) << "showing the step stores nothing";
    ASSERT_TRUE(korvel.has("Match phase"));

    const bool offset_by_hand = driver().nearfield_splice->offset_chosen_by_hand;
    korvel.toggle("Unlock the full 5–1000 Hz range");
    korvel.run_until_at_rest();
    const SpliceProject& stored = *driver().nearfield_splice;
    EXPECT_TRUE(stored.blend_range_unlocked);
    EXPECT_EQ(stored.transition_start_hz, shown.transition_start_hz) << "the edit stores the band as it is shown";
    EXPECT_EQ(stored.transition_stop_hz, shown.transition_stop_hz);
    EXPECT_GE(stored.transition_start_hz, 5.0);
    EXPECT_EQ(stored.offset_chosen_by_hand, offset_by_hand);
    EXPECT_EQ(stored.nearfield_time_offset_ms, shown.nearfield_time_offset_ms) << "and the offset as it follows";
    EXPECT_EQ(korvel.app.history.undo_steps(), steps + 1);
}

/// The far-field step shows an empty window reset, and the level following the low frequencies; a click on "Match
/// level" stores both with the matched level.
TEST_F(SpliceSteps, TheFarFieldStepResetsAnEmptyWindow) {
    korvel.app.edit(
        [](project::Project& project) { project.speakers[0].nearfield_splice->far_field_window_stop_ms = 0.0; });
    show_step(SpliceWizardStep::FarFieldWindowAndPredictedLevel);
    EXPECT_EQ(shown_splice(korvel).far_field_window_stop_ms, 20.0);
    EXPECT_EQ(driver().nearfield_splice->far_field_window_stop_ms, 0.0) << "showing the step stores nothing";
    EXPECT_TRUE(korvel.shows("Near-field valid below"));
    const double followed_db = shown_splice(korvel).predicted_level_gain_db;
    EXPECT_TRUE(korvel.shows(sformat("Low frequencies: {:.1} dB", followed_db))) << "the level it follows";

    ASSERT_TRUE(korvel.find("Match level to far-field").enabled);
    korvel.click("Match level to far-field");
    korvel.run_until_at_rest();
    const SpliceProject& stored = *driver().nearfield_splice;
    EXPECT_EQ(stored.far_field_window_stop_ms, 20.0) << "the edit stores the window as it is shown";
    EXPECT_TRUE(stored.level_chosen_by_hand);
    EXPECT_EQ(stored.predicted_level_gain_db, shown_splice(korvel).predicted_level_gain_db);
}

/// In French, at twice the size in the light theme, no label of the later steps is cut.
class LargeSpliceSteps : public SpliceSteps {
protected:
    LargeSpliceSteps() : SpliceSteps({.size = {1000, 700}, .scale = 2, .dark = false}) {}
};

TEST_F(LargeSpliceSteps, NoLabelIsCutInEitherLanguage) {
    for (const Language language : {Language::French, Language::English}) {
        set_language(language);
        for (const auto step : {SpliceWizardStep::LevelMatching, SpliceWizardStep::FarFieldWindowAndPredictedLevel,
                                SpliceWizardStep::TransitionBlend, SpliceWizardStep::Done}) {
            show_step(step);
            EXPECT_THAT(korvel.clipped_labels(), testing::IsEmpty()) << static_cast<int>(step);
        }
    }
    set_language(Language::English);
}

/// The last step's preview is made on a thread that a newer preview stops: asked to stop, it transforms nothing and
/// leaves nothing to show.
TEST(FinishPreview, AStoppedPreviewEndsWithoutItsCurves) {
    const Samples raw = hann_pulse(100, 1.0);
    const Samples spliced = hann_pulse(100, 0.5);
    const auto made = finish_preview_curves(raw, spliced, 48'000);
    ASSERT_TRUE(made && made->raw && made->spliced);

    StopToken stopped;
    stopped.raise();
    EXPECT_FALSE(with_stop_token(stopped, [&] { return finish_preview_curves(raw, spliced, 48'000); }));
}

} // namespace
} // namespace korvel::ui
