#include "agent/descriptions/project_description.h"
#include "agent/measurements/geometry_tools.h"
#include "agent/measurements/splice_tools.h"
#include "agent/reading/project_check.h"
#include "agent/tests/support/slice_rig.h"
#include "app/driver_companion.h"
#include "app/history/undo.h"
#include "app/measurements/measurement_list.h"
#include "app/project_files/saving.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_edits.h"
#include "app/splice/splice_windows.h"
#include "app/tests/support/splice_at_once.h"
#include "io/wav.h"
#include "project/tests/support/sample_projects.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <tuple>

namespace korvel::agent {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

using project::hann_pulse;

/// A woofer measured on axis, in the project's enclosure, and the splice tools called with their slice of it.
struct SpliceTools : testing::Test, ToolRig<SpliceToolsSlice> {
    SpliceTools() : ToolRig(woofer(), splice_tools(), bind) { settings.nearfield_boundary_elements = false; }

    static project::Project woofer() {
        project::Project opened = project::project_of(1);
        opened.speakers[0].file_name = "Woofer";
        opened.speakers[0].init_fs = 48'000;
        opened.speakers[0].measurements[0].raw_spk_ir = hann_pulse(144, 0.5);
        return opened;
    }

    static SpliceToolsSlice bind(SliceRig& rig) {
        SpliceTools& tools = static_cast<SpliceTools&>(rig);
        return {.project = tools.project,
                .settings = tools.settings,
                .engine = tools.engine,
                .toasts = tools.toasts,
                .wake_up = tools.wake_up,
                .windows = tools.splice_windows,
                .finished_splices = tools.editing.finished_splices,
                .project_file = tools.project_file,
                .commits = tools.commits()};
    }

    /// A geometry tool, with the slice that its family is given; a refusal fails the test.
    void geometry(std::string_view tool, std::string_view arguments) {
        const ChangeSlice slice{project, engine, toasts, project_file, commits()};
        const Reply reply = call_in(geometry_tools(), slice, tool, arguments);
        if (!reply)
            report_unexpected_reply(tool, arguments, "refused: " + reply.error());
    }

    project::SpliceProject& splice() { return *project.speakers[0].nearfield_splice; }

    /// Gives the element a capture, as the wizard's capture would, 5 mm from the microphone, and an area of 200 cm²
    /// where it has none.
    void capture(std::size_t element) {
        project::NearFieldElement& cone = splice().elements.at(element);
        cone.raw_ir = hann_pulse(144, 1.0);
        cone.sample_rate = 48'000;
        cone.sweep_level_db = -10.0;
        cone.window_stop_ms = 400.0;
        cone.mic_distance_mm = 5.0;
        if (!(cone.sd_cm2 > 0.0))
            cone.sd_cm2 = 200.0;
    }

    /// A cone of 200 cm² and, under it, a vent of 30 cm², both captured: every step of the recipe done.
    void capture_a_cone_and_a_vent_under_it() {
        ok("set_nearfield_splice",
           R"({"driver": 1, "elements": [{"kind": "cone"}, {"kind": "vent"}], "far_field_window_stop_ms": 10})");
        capture(0);
        capture(1);
        edit([](project::Project& p) {
            ASSERT_EQ(p.speakers[0].radiators.size(), 2u);
            p.speakers[0].radiators[1].position = project::OnFace{project::EnclosureFace::Front, 0.0, -150.0};
            p.speakers[0].radiators[1].sd_cm2 = 30.0;
            p.speakers[0].nearfield_splice->elements[1].position = p.speakers[0].radiators[1].position;
            p.speakers[0].nearfield_splice->elements[1].sd_cm2 = 30.0;
        });
    }

    std::optional<std::filesystem::path> project_file;
    app::DriverCompanions companions;
    app::SpliceWindows splice_windows{companions};
};

TEST_F(SpliceTools, WithoutASplice) {
    EXPECT_THAT(ok("get_nearfield_splice", R"({"driver": 1})"),
                StartsWith("Woofer has no near-field splice. Start one with set_nearfield_splice"));
    EXPECT_EQ(refused("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
              "Woofer has no near-field splice: add its elements first (elements, with their files).");
    EXPECT_EQ(refused("set_nearfield_splice", R"({"driver": 1, "action": "mix"})"),
              "action \"mix\": \"apply\" (to every measurement) or \"clear\" (back to the raw measurements).");
}

TEST_F(SpliceTools, NotWhileTheWizardIsOpen) {
    app::open_splice_window(splice_windows, project, 0);
    EXPECT_EQ(refused("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "vent"}]})"),
              "Woofer's near-field splicing wizard is open in Korvel: the user works on it there; ask again once it "
              "is closed.");
    EXPECT_FALSE(project.speakers[0].nearfield_splice) << "refused before any key is read";
    app::close_splice_window(*splice_windows.find(0));
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "vent"}]})");
}

TEST_F(SpliceTools, ElementsAreAddedChangedAndReported) {
    const std::string report = ok(
        "set_nearfield_splice",
        R"({"driver": 1, "elements": [{"kind": "cone"}, {"kind": "port", "mic_distance_mm": 3}, {"kind": "cone"}]})");
    EXPECT_THAT(report, HasSubstr("- element 0 \"Driver\" (cone): not captured; mic 0 mm"));
    EXPECT_THAT(report, HasSubstr("- element 1 \"Vent\" (vent): not captured; mic 3 mm"));
    EXPECT_THAT(report, HasSubstr("- element 2 \"Driver #2\" (cone)"));
    EXPECT_THAT(report, HasSubstr("Transition band: 60 to 150 Hz.\n"));
    EXPECT_THAT(report, HasSubstr("(radiator ")) << "each element is one of the driver's radiators";

    EXPECT_THAT(toast_texts().back(), HasSubstr("element 0 added, element 1 added, element 2 added"));
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"id": 2.0}]})");
    EXPECT_THAT(toast_texts().back(), HasSubstr("element 2 changed")) << "an id of no other key still counts";
    EXPECT_EQ(refused("set_nearfield_splice", R"({"driver": 1, "elements": [{"id": 0, "window_stop_ms": 5}]})"),
              "Element 0 has no capture: no window to set yet.");
    EXPECT_EQ(refused("set_nearfield_splice", R"({"driver": 1, "level_match_low_hz": 150})"),
              "level_match_low_hz (150 Hz) must not be above level_match_high_hz (40 Hz).");
    ok("set_nearfield_splice", R"({"driver": 1, "level_match_low_hz": 150, "level_match_high_hz": 200})");
    EXPECT_EQ(splice().level_match_low_hz, 150.0);
}

/// An id that is negative, past the elements or not whole names no element; nothing is changed or removed for it.
TEST_F(SpliceTools, AnElementIdMustNameAnElement) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}, {"kind": "vent"}]})");
    EXPECT_EQ(refused("set_nearfield_splice", R"({"driver": 1, "elements": [{"id": 1.5, "remove": true}]})"),
              "failed to deserialize parameters: `elements[0].id`: invalid value: floating point `1.5`, expected a "
              "whole number");
    for (const char* id : {"-1", "7", "4294967296"}) {
        EXPECT_EQ(refused("set_nearfield_splice",
                          sformat(R"({{"driver": 1, "elements": [{{"id": {}, "remove": true}}]}})", id)),
                  sformat("No element {}: see get_nearfield_splice.", id))
            << id;
    }
    EXPECT_EQ(splice().elements.size(), 2u);
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"id": 1.0, "remove": true}]})");
    ASSERT_EQ(splice().elements.size(), 1u);
    EXPECT_EQ(splice().elements[0].id, 0u);
}

/// An element's label is a name: too long, or with a control character, it is refused and the element kept as it was.
TEST_F(SpliceTools, AnElementsLabelIsHeldToTheNameRule) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone", "label": " Woofer cone "}]})");
    EXPECT_EQ(splice().elements[0].label, "Woofer cone");
    const std::string long_label(101, 'x');
    for (const std::string& label : {long_label, std::string("a\\u001b[2J"), std::string("a\\u0000b")}) {
        const std::string answer = refused(
            "set_nearfield_splice",
            sformat(R"({{"driver": 1, "elements": [{{"id": 0, "label": "{}", "mic_distance_mm": 9}}]}})", label));
        EXPECT_THAT(answer, testing::StartsWith("label: ")) << label;
        EXPECT_EQ(splice().elements[0].label, "Woofer cone") << label;
        EXPECT_NE(splice().elements[0].mic_distance_mm, 9.0) << label;
    }
}

/// The report finds the room's first reflection in the driver's captures, and tells where to stop the window.
TEST_F(SpliceTools, TheFirstReflection) {
    std::vector<double> ir(9600);
    ir[480] = 1.0;
    ir[480 + 144] = 0.25;
    project.speakers[0].measurements[0].raw_spk_ir = Samples(std::move(ir));
    const std::string report = ok("set_nearfield_splice", R"({"driver": 1, "far_field_window_stop_ms": 20})");
    EXPECT_THAT(report, HasSubstr("First reflection: 3.00 ms after the direct sound, "));
    EXPECT_THAT(report, HasSubstr("found in this driver's captures above 1 kHz; the window keeps 7.50 ms of it: Stop "
                                  "at 12.50 ms or less leaves it out."));
}

/// A driver whose own captures hold no reflection is told of the one found in another driver's of its enclosure.
TEST_F(SpliceTools, TheFirstReflectionFoundInAnotherDriversCaptures) {
    project::Project opened = project::project_of(2);
    const std::uint32_t box = opened.speaker_geometry.add_enclosure("Box");
    for (const auto& [i, name, echo] : {std::tuple{0, "Woofer", 0.0}, std::tuple{1, "Tweeter", 0.25}}) {
        std::vector<double> ir(9600);
        ir[480] = 1.0;
        ir[480 + 144] = echo;
        project::Driver& driver = opened.speakers[i];
        driver.file_name = name;
        driver.init_fs = 48'000;
        driver.enclosure_id = box;
        driver.measurements[0].raw_spk_ir = Samples(std::move(ir));
    }
    open(std::move(opened));
    const std::string report = ok("set_nearfield_splice", R"({"driver": 1, "far_field_window_stop_ms": 20})");
    EXPECT_THAT(report, HasSubstr("First reflection: 3.00 ms after the direct sound"));
    EXPECT_THAT(report, HasSubstr("found in the captures of Tweeter, measured from the same place, carried to this "
                                  "driver; the window keeps"));
}

TEST_F(SpliceTools, ApplyingAndClearing) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}]})");
    capture(0);
    const std::string report = ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
    EXPECT_THAT(report, HasSubstr("State: applied to every measurement"));
    EXPECT_THAT(report, HasSubstr("Measurements spliced: 1 of 1."));
    EXPECT_THAT(toast_texts().back(), HasSubstr("applied to 1 measurement(s)"));
    EXPECT_EQ(splice().applied_with_boundary_elements, false);

    // A change of the recipe through the assistant has the measurements rebuilt, which splices them with it again.
    const std::string changed = ok("set_nearfield_splice", R"({"driver": 1, "transition_stop_hz": 200})");
    EXPECT_THAT(changed, HasSubstr("State: applied to every measurement"));
    run_until_at_rest();
    auto fresh = app::take_splice_application(project, 0);
    ASSERT_TRUE(fresh);
    app::run_splice_application(*fresh);
    EXPECT_EQ(project.speakers[0].measurements[0].spliced_ir, fresh->driver.measurements[0].spliced_ir)
        << "what applying it now gives";
    ok("set_nearfield_splice", R"({"driver": 1, "action": "clear"})");
    EXPECT_THAT(toast_texts().back(), HasSubstr("removed from 1 measurement(s)"));
    EXPECT_TRUE(project.speakers[0].measurements[0].spliced_ir.empty());
    EXPECT_FALSE(splice().finalized);

    project.speakers[0].init_fs = 96'000;
    EXPECT_THAT(refused("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
                StartsWith("An element is at 48000 Hz, the far-field measurements at 96000 Hz"));
}

/// An element window that lets nothing of its capture through, or only the noise under it, is refused at the apply
/// with the element named, as the wizard's apply button refuses it; nothing is spliced. A window over the pulse
/// applies.
TEST_F(SpliceTools, AWindowThatLetsNothingThroughIsRefusedAtTheApply) {
    struct Case {
        const char* what;
        const char* window;
        double noise; ///< The deviation of the noise under the pulse of 1 at 3 to 3.5 ms.
        bool passes;
    };
    const Case cases[] = {
        {"the stop before the pulse", R"("window_start_ms": 0, "window_stop_ms": 2)", 0.0, false},
        {"the start after the response's end", R"("window_start_ms": 5, "window_stop_ms": 400)", 0.0, false},
        {"a window over only noise", R"("window_start_ms": 50, "window_stop_ms": 400)", 1e-3, false},
        {"a window over the pulse in its noise", R"("window_start_ms": 2, "window_stop_ms": 50)", 1e-3, true},
    };
    struct Fresh : SpliceTools {
        void TestBody() override {}
    };
    for (const Case& c : cases) {
        Fresh fresh;
        fresh.ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}]})");
        fresh.capture(0);
        if (c.noise > 0.0) {
            std::mt19937 engine(3);
            std::normal_distribution<double> noise(0.0, c.noise);
            std::vector<double> samples = fresh.splice().elements[0].raw_ir.to_vector();
            for (double& sample : samples)
                sample += noise(engine);
            fresh.splice().elements[0].raw_ir = Samples(std::move(samples));
        }
        fresh.ok("set_nearfield_splice", sformat(R"({{"driver": 1, "elements": [{{"id": 0, {}}}]}})", c.window));
        if (c.passes) {
            EXPECT_THAT(fresh.ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
                        testing::Not(HasSubstr("Not applied")))
                << c.what;
            continue;
        }
        EXPECT_EQ(fresh.refused("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
                  "Not applied: the window of Driver lets nothing of its response through, only noise or silence: "
                  "set its window_start_ms and window_stop_ms over the pulse in its capture.")
            << c.what;
        EXPECT_TRUE(fresh.project.speakers[0].measurements[0].spliced_ir.empty()) << c.what;
        const auto applicable = app::take_splice_application(fresh.project, 0);
        ASSERT_FALSE(applicable) << c.what << ": the wizard's apply button asks the same";
        EXPECT_THAT(applicable.error().en, HasSubstr("the window of Driver lets nothing")) << c.what;
    }
}

/// What a saved project may still hold is checked again before an apply, by the rules that refuse it when it is
/// taken: a capture without signal, and a radiator that no longer lies on its enclosure. Nothing is spliced, and the
/// reason names the element, or the radiator and its driver.
TEST_F(SpliceTools, WhatASavedProjectStillHoldsIsCheckedBeforeAnApply) {
    struct Case {
        const char* what;
        std::function<void(SpliceTools&)> spoil;
        const char* refusal;
    };
    const Case cases[] = {
        {"a silent capture", [](SpliceTools& t) { t.splice().elements[0].raw_ir = hann_pulse(144, 1e-5); },
         "Not applied: the capture of Driver holds no signal (its spectrum peaks at"},
        {"a box made too narrow for its cone",
         [](SpliceTools& t) {
             t.geometry("set_driver_geometry", sformat(R"({{"driver": 1, "radiators": [{{"id": {}, "sd_cm2": 200}}]}})",
                                                       t.project.speakers[0].radiators.front().id));
             // 79.8 mm of radius, on a front 75 mm wide on each side of it.
             t.geometry("set_enclosure", R"({"enclosure": 1, "shape": {"width_mm": 150}})");
         },
         "Not applied: Cone of Woofer does not fit on the front face of Speaker, 150 × 400 mm"},
        {"a box made a sphere",
         [](SpliceTools& t) { t.geometry("set_enclosure", R"({"enclosure": 1, "shape": {"type": "sphere"}})"); },
         "Not applied: Cone of Woofer is placed on the face of a box, but Speaker is a sphere"},
    };
    // Each case spoils a project of its own.
    struct Fresh : SpliceTools {
        void TestBody() override {}
    };
    for (const Case& c : cases) {
        Fresh fresh;
        fresh.ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}]})");
        fresh.capture(0);
        fresh.project.speakers[0].radiators.front().label = "Cone";
        c.spoil(fresh);
        EXPECT_THAT(fresh.refused("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"), StartsWith(c.refusal))
            << c.what;
        EXPECT_TRUE(fresh.project.speakers[0].measurements[0].spliced_ir.empty()) << c.what;
        const auto applicable = app::take_splice_application(fresh.project, 0);
        ASSERT_FALSE(applicable) << c.what << ": the wizard's apply button asks the same";
        EXPECT_THAT(applicable.error().en, StartsWith(c.refusal)) << c.what;
    }
}

/// A recipe of which a step was left undone is refused by the rule the wizard's Apply reads, which names that step,
/// and nothing is spliced; with the step done, the same recipe applies.
TEST_F(SpliceTools, AStepLeftUndoneRefusesTheApply) {
    struct Fresh : SpliceTools {
        void TestBody() override {}
    };
    const auto every_step_done = [](SpliceTools& t) { t.capture_a_cone_and_a_vent_under_it(); };
    for (const app::StepLeftUndone& c : app::steps_left_undone()) {
        Fresh fresh;
        every_step_done(fresh);
        fresh.edit(c.undo);
        EXPECT_THAT(fresh.refused("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
                    StartsWith(c.assistant_refusal))
            << c.what;
        EXPECT_TRUE(fresh.project.speakers[0].measurements[0].spliced_ir.empty()) << c.what;
        EXPECT_FALSE(fresh.splice().finalized) << c.what;
    }
    Fresh done;
    every_step_done(done);
    EXPECT_THAT(done.ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
                HasSubstr("Measurements spliced: 1 of 1."));
}

/// A splice started by the assistant has the wizard's far-field window, 0 to 20 ms, and keeps its transition band
/// inside the valid blend range as the wizard's transition step does, unless the range is unlocked; its predicted
/// level takes any gain the matching can find.
TEST_F(SpliceTools, TheRecipeIsHeldToTheWizardsLimits) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}]})");
    EXPECT_EQ(splice().far_field_window_start_ms, 0.0);
    EXPECT_EQ(splice().far_field_window_stop_ms, 20.0);
    EXPECT_THAT(toast_texts().back(), HasSubstr("far-field window 0.0 to 20.0 ms"));
    capture(0);
    // A cone of 400 cm², a = 113 mm, holds up to 1.5·343/(2π·a) = 726 Hz; the window keeps 16.75 ms past the far
    // field's peak at 3.25 ms, which holds down to 60 Hz.
    geometry("set_driver_geometry", sformat(R"({{"driver": 1, "radiators": [{{"id": {}, "sd_cm2": 400}}]}})",
                                            *splice().elements[0].radiator_id));
    const double ceiling_hz = 1.5 * 343.0 / (2.0 * std::numbers::pi * std::sqrt(400e-4 / std::numbers::pi));
    const double floor_hz = 1000.0 / 16.75;
    struct Case {
        const char* band;
        double start_hz, stop_hz;
    };
    const Case cases[] = {
        {R"("transition_start_hz": 30, "transition_stop_hz": 800)", floor_hz, ceiling_hz},
        {R"("transition_start_hz": 100, "transition_stop_hz": 200)", 100.0, 200.0},
        {R"("transition_start_hz": 800, "transition_stop_hz": 900)", ceiling_hz, ceiling_hz},
    };
    for (const Case& c : cases) {
        ok("set_nearfield_splice", sformat(R"({{"driver": 1, {}}})", c.band));
        EXPECT_NEAR(splice().transition_start_hz, c.start_hz, 0.5) << c.band;
        EXPECT_NEAR(splice().transition_stop_hz, c.stop_hz, 0.5) << c.band;
    }
    EXPECT_THAT(toast_texts().back(), HasSubstr("held within the valid blend range (60 to 726 Hz)"));

    ok("set_nearfield_splice", R"({"driver": 1, "transition_start_hz": 30, "transition_stop_hz": 800})");
    EXPECT_NEAR(splice().transition_start_hz, floor_hz, 0.5);
    project.speakers[0].nearfield_splice->blend_range_unlocked = true;
    ok("set_nearfield_splice", R"({"driver": 1, "transition_start_hz": 30, "transition_stop_hz": 800})");
    EXPECT_EQ(splice().transition_start_hz, 30.0) << "unlocked, the whole 5 to 1000 Hz";
    EXPECT_EQ(splice().transition_stop_hz, 800.0);

    ok("set_nearfield_splice", R"({"driver": 1, "predicted_level_gain_db": -63.5})");
    EXPECT_EQ(splice().predicted_level_gain_db, -63.5);
    EXPECT_EQ(refused("set_nearfield_splice", R"({"driver": 1, "predicted_level_gain_db": -151})"),
              "predicted_level_gain_db must be between -150 and 150 dB (got -151).");
}

/// The application runs on the wizard's job: the frame that takes the call does not wait for it, and the answer
/// comes once the spliced responses have landed, as they would have been applied in place.
TEST_F(SpliceTools, AnApplicationLandsAfterTheFrameThatAskedForIt) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}], "far_field_window_stop_ms": 10})");
    capture(0);
    std::optional<bool> spliced_after_the_first_frame;
    while_waiting = [&] {
        if (!spliced_after_the_first_frame)
            spliced_after_the_first_frame = !project.speakers[0].measurements[0].spliced_ir.empty();
    };
    EXPECT_THAT(ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
                HasSubstr("Measurements spliced: 1 of 1."));
    EXPECT_EQ(spliced_after_the_first_frame, false);
    EXPECT_THAT(toast_texts().back(), HasSubstr("applied to 1 measurement(s)"));

    const std::span<const double> spliced = project.speakers[0].measurements[0].spliced_ir.span();
    const std::vector<double> by_the_tool(spliced.begin(), spliced.end());
    raise(app::apply_nearfield_splice(project, 0).changed);
    EXPECT_THAT(project.speakers[0].measurements[0].spliced_ir.span(), testing::ElementsAreArray(by_the_tool));
}

/// The level and the offset that an application matches land with its spliced responses, in its one undo step.
TEST_F(SpliceTools, TheMatchedLevelAndOffsetLandWithTheApplication) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone", "mic_distance_mm": 10}],
                                   "far_field_window_stop_ms": 10})");
    capture(0);
    run_until_at_rest();
    const project::SpliceProject before = splice();
    const std::size_t steps = history.undo_steps();
    const std::string answer = ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
    EXPECT_THAT(answer, HasSubstr("Measurements spliced: 1 of 1."));
    EXPECT_THAT(toast_texts().back(), HasSubstr("from the low frequencies"));
    EXPECT_THAT(toast_texts().back(), HasSubstr("ms, matched"));
    EXPECT_NE(splice().predicted_level_gain_db, before.predicted_level_gain_db);
    EXPECT_NE(splice().nearfield_time_offset_ms, before.nearfield_time_offset_ms);
    EXPECT_EQ(history.undo_steps(), steps + 1);

    ASSERT_TRUE(app::apply_undo(history_context()));
    run_until_at_rest();
    EXPECT_EQ(splice().predicted_level_gain_db, before.predicted_level_gain_db);
    EXPECT_EQ(splice().nearfield_time_offset_ms, before.nearfield_time_offset_ms);
    EXPECT_TRUE(project.speakers[0].measurements[0].spliced_ir.empty());
}

/// A call that changes the splice and applies it commits the change first, as the wizard's edits come before its Apply:
/// the application is a step of its own, however the two computations are timed, and undo takes back only it.
TEST_F(SpliceTools, WhatTheCallChangedIsCommittedBeforeItsApplicationStarts) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}], "far_field_window_stop_ms": 10})");
    capture(0);
    raise(project::Change::Filters);
    run_until_at_rest();
    const std::size_t steps = history.undo_steps();
    EXPECT_THAT(ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"id": 0, "mic_distance_mm": 12}],
                                              "action": "apply"})"),
                HasSubstr("Measurements spliced: 1 of 1."));
    EXPECT_EQ(history.undo_steps(), steps + 2);

    ASSERT_TRUE(app::apply_undo(history_context()));
    run_until_at_rest();
    EXPECT_TRUE(project.speakers[0].measurements[0].spliced_ir.empty());
    EXPECT_EQ(splice().elements[0].mic_distance_mm, 12.0) << "the change stays, as its own step";
}

/// A change of the driver or of its splice while the application runs drops it, and the answer says so.
TEST_F(SpliceTools, AnApplicationOvertakenByAnEditIsDropped) {
    struct Case {
        const char* edit;
        std::function<void(project::Driver&)> make;
        const char* refusal;
    };
    const Case cases[] = {
        {"a measurement replaced",
         [](project::Driver& driver) {
             const std::span<const double> raw = driver.measurements[0].raw_spk_ir.span();
             driver.measurements[0].raw_spk_ir = Samples(std::vector<double>(raw.begin(), raw.end()));
         },
         "The driver's measurements changed while the splice was being applied: apply it again."},
        {"the splice edited", [](project::Driver& driver) { driver.nearfield_splice->transition_stop_hz = 200; },
         "The splice was edited while it was being applied: apply it again."},
    };
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}], "far_field_window_stop_ms": 10})");
    capture(0);
    for (const Case& edit : cases) {
        bool edited = false;
        while_waiting = [&] {
            if (!std::exchange(edited, true))
                edit.make(project.speakers[0]);
        };
        const double level_db = splice().predicted_level_gain_db;
        const double offset_ms = splice().nearfield_time_offset_ms;
        EXPECT_EQ(refused("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"), edit.refusal) << edit.edit;
        EXPECT_TRUE(project.speakers[0].measurements[0].spliced_ir.empty()) << edit.edit;
        EXPECT_EQ(splice().predicted_level_gain_db, level_db) << edit.edit << ": matched for what was dropped";
        EXPECT_EQ(splice().nearfield_time_offset_ms, offset_ms) << edit.edit;
    }
}

/// An application that splices nothing takes back what was spliced before: the answer says so, as a change, where
/// it said that nothing was done.
TEST_F(SpliceTools, AnApplicationThatSplicesNothingTellsWhatItTookBack) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}], "far_field_window_stop_ms": 10})");
    capture(0);
    EXPECT_THAT(ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
                HasSubstr("Measurements spliced: 1 of 1."));
    // A splice left without elements, as a project read from a file may hold: no prediction to blend.
    edit([](project::Project& edited) { edited.speakers[0].nearfield_splice->elements.clear(); });
    const std::string answer = ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
    EXPECT_TRUE(project.speakers[0].measurements[0].spliced_ir.empty());
    EXPECT_THAT(toast_texts().back(), HasSubstr("nothing spliced (no element prediction or far-field window to "
                                                "blend): the measurements hold their raw responses again"));
    EXPECT_THAT(answer, HasSubstr("Measurements spliced: 0 of 1.")) << answer;
    EXPECT_THAT(answer, HasSubstr("State: not applied.\n")) << "told by what the measurements hold";

    EXPECT_THAT(ok("get_nearfield_splice", R"({"driver": 1})"),
                HasSubstr("It cannot be applied as it stands. Nothing was spliced: no element prediction or "
                          "far-field window to blend (capture or import the elements, and set the far-field "
                          "window).\n"));
    EXPECT_THAT(refused("set_nearfield_splice", R"({"driver": 1, "action": "apply"})"),
                StartsWith("Nothing was spliced: no element prediction or far-field window to blend"))
        << "nothing to take back";
}

/// The commit of the frame after the one that handed an application over lands it: an undo or an edit that comes first
/// in that frame drops it, and the answer tells what landed, never what was handed over.
TEST_F(SpliceTools, TheAnswerTellsWhatTheApplicationsLandingDid) {
    struct BeforeTheLanding : SpliceTools {
        void TestBody() override {}
        void frame() override {
            if (!editing.finished_splices.empty() && before_the_landing)
                std::exchange(before_the_landing, nullptr)(*this);
            SpliceTools::frame();
        }
        std::function<void(BeforeTheLanding&)> before_the_landing;
    };
    struct Case {
        const char* what;
        std::function<void(BeforeTheLanding&)> before_the_landing;
        const char* refusal; ///< None: applied.
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr},
        {"an undo", [](BeforeTheLanding& t) { ASSERT_TRUE(app::apply_undo(t.history_context())); },
         "An undo or a redo came before the splice's application landed: nothing was applied. Apply it again."},
        {"an edit of the splice",
         [](BeforeTheLanding& t) {
             t.splice().transition_stop_hz = 200;
             t.editing.changed |= project::Change::Filters;
         },
         "The splice was edited while it was being applied: apply it again."},
    };
    for (const Case& c : cases) {
        BeforeTheLanding tools;
        tools.ok("set_nearfield_splice",
                 R"({"driver": 1, "elements": [{"kind": "cone"}], "far_field_window_stop_ms": 10})");
        tools.capture(0);
        tools.run_until_at_rest();
        tools.toasts.dismiss_all();
        tools.before_the_landing = c.before_the_landing;
        const Reply reply = tools.call("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
        const bool spliced = !tools.project.speakers[0].measurements[0].spliced_ir.empty();
        const bool told_applied = std::ranges::any_of(
            tools.toast_texts(), [](const std::string& text) { return text.contains("applied to 1 measurement(s)"); });
        if (!c.refusal) {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_THAT(*reply, HasSubstr("Measurements spliced: 1 of 1."));
            EXPECT_TRUE(spliced);
            EXPECT_TRUE(told_applied);
            continue;
        }
        ASSERT_FALSE(reply) << c.what << " was answered: " << *reply;
        EXPECT_EQ(reply.error(), c.refusal) << c.what;
        EXPECT_FALSE(spliced) << c.what;
        EXPECT_FALSE(told_applied) << c.what;
        EXPECT_FALSE(tools.before_the_landing) << c.what << ": done before the landing";
    }
}

} // namespace
} // namespace korvel::agent

namespace korvel::agent {
namespace {

/// After an application, an edit of an input it read (the enclosure, the on-axis measurement, a capture, the recipe)
/// has the splice's report and the project check say that the spliced measurements no longer match the splice, what
/// changed and to apply it again; an application again makes it hold, in both.
TEST_F(SpliceTools, AnApplicationThatNoLongerHoldsIsToldInTheReportAndTheCheck) {
    struct Case {
        const char* what;
        std::function<void(SpliceTools&)> edit;
        const char* changed;
    };
    const std::vector<Case> cases = {
        {"the box's width",
         [](SpliceTools& t) { t.geometry("set_enclosure", R"({"enclosure": 1, "shape": {"width_mm": 300}})"); },
         "the predicted level (not set by hand: it follows the low-frequency level) and the time offset (not set by "
         "hand: it follows the matched offset)"},
        {"the on-axis measurement, 6 dB lower",
         [](SpliceTools& t) {
             t.project.speakers[0].measurements[0].raw_spk_ir = hann_pulse(144, 0.25);
             t.project.speakers[0].measurements[0].spliced_ir = {};
             t.raise(app::mark_measurements_changed({t.project, t.settings}));
         },
         "the predicted level"},
        {"the cone's capture",
         [](SpliceTools& t) {
             t.capture(0);
             t.splice().elements[0].raw_ir = hann_pulse(144, 2.0);
             t.raise(project::Change::Filters);
         },
         "Driver's capture or its window"},
        {"the transition band, stored as the wizard stores it",
         [](SpliceTools& t) {
             project::SpliceProject edited = t.splice();
             edited.transition_stop_hz = 200.0;
             t.raise(app::store_nearfield_splice(t.project, 0, std::move(edited)));
         },
         // Held within the valid blend range, the band is applied as it was: the offset matched over it moved.
         "the time offset (not set by hand: it follows the matched offset)"},
    };
    const auto check = [](SpliceTools& t) {
        const std::optional<std::filesystem::path> file;
        const DescribedProject described{t.project, t.engine, file, [] { return false; }};
        std::string texts;
        for (const Problem& problem : check_project_problems(described, app::FileStanding{}, t.settings.audio_settings))
            texts += problem.text + "\n";
        return texts;
    };
    struct Fresh : SpliceTools {
        void TestBody() override {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh t;
        t.ok("set_nearfield_splice",
             R"({"driver": 1, "elements": [{"kind": "cone"}], "far_field_window_stop_ms": 10})");
        t.capture(0);
        t.ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
        EXPECT_THAT(t.ok("get_nearfield_splice", R"({"driver": 1})"), HasSubstr("State: applied to every measurement"));
        EXPECT_THAT(check(t), testing::Not(HasSubstr("no longer match")));

        c.edit(t);
        t.run_until_at_rest();
        const std::string report = t.ok("get_nearfield_splice", R"({"driver": 1})");
        EXPECT_THAT(report, HasSubstr("State: applied, no longer matching. The 1 spliced measurement(s) no longer "
                                      "match the splice. Changed since they were spliced: "));
        EXPECT_THAT(report, HasSubstr(c.changed));
        EXPECT_THAT(report, HasSubstr("Apply it again"));
        const std::string checked = check(t);
        EXPECT_THAT(checked, HasSubstr("Woofer: The 1 spliced measurement(s) no longer match the splice."));
        EXPECT_THAT(checked, HasSubstr(c.changed));

        t.ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
        EXPECT_THAT(t.ok("get_nearfield_splice", R"({"driver": 1})"), HasSubstr("State: applied to every measurement"));
        EXPECT_THAT(check(t), testing::Not(HasSubstr("no longer match")));
    }
}

/// An edit of an applied splice does to its spliced measurements what one rule says, whichever front end made it: the
/// wizard's, stored as it stores its edits, and the assistant's. A recipe's number, an element's distance or gain keep
/// the measurements as last applied, and the assistant's answer says so and to apply again. So do removing the vent
/// and adding a second one, which take and bring a radiator: the measurements are rebuilt from the radiators only
/// through their rotation correction, which here (no correction, no calculation distance) reads none; the new vent
/// has no capture yet, so the state says what it lacks before the splice can be applied again, rather than to apply it.
/// Either way the report's state is then what the measurements hold.
TEST_F(SpliceTools, BothFrontEndsDoWhatTheOneRuleSaysAndTheAnswerTellsWhatWasDone) {
    struct Case {
        const char* what;
        const char* arguments;
        void (*wizard)(project::SpliceProject&);
        bool applicable = true; ///< The splice as it stands then can be applied again.
    };
    const Case cases[] = {
        {"the transition band", R"("transition_stop_hz": 200)",
         [](project::SpliceProject& s) { s.transition_stop_hz = 200.0; }},
        {"the far-field window", R"("far_field_window_stop_ms": 8)",
         [](project::SpliceProject& s) { s.far_field_window_stop_ms = 8.0; }},
        {"the predicted level by hand", R"("predicted_level_gain_db": 3)",
         [](project::SpliceProject& s) {
             s.predicted_level_gain_db = 3.0;
             s.level_chosen_by_hand = true;
         }},
        {"the cone's microphone distance", R"("elements": [{"id": 0, "mic_distance_mm": 8}])",
         [](project::SpliceProject& s) { s.elements[0].mic_distance_mm = 8.0; }},
        {"the vent's gain", R"("elements": [{"id": 1, "level_gain_db": 2}])",
         [](project::SpliceProject& s) { s.elements[1].level_gain_db = 2.0; }},
        {"the vent removed", R"("elements": [{"id": 1, "remove": true}])",
         [](project::SpliceProject& s) { (void)app::remove_splice_element(s, 1); }},
        {"a second vent added", R"("elements": [{"kind": "vent"}])",
         [](project::SpliceProject& s) { (void)app::add_splice_element(s, project::NearFieldElementKind::Vent); },
         false},
    };
    struct Fresh : SpliceTools {
        void TestBody() override {}
    };
    // The cone and the vent, applied.
    const auto applied = [](SpliceTools& t) {
        t.capture_a_cone_and_a_vent_under_it();
        // The captures' areas reach the radiators as the wizard's edits bring them there.
        t.raise(app::store_nearfield_splice(t.project, 0, t.splice()));
        t.run_until_at_rest();
        t.ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
        t.run_until_at_rest();
        ASSERT_THAT(t.ok("get_nearfield_splice", R"({"driver": 1})"), HasSubstr("State: applied to every measurement"));
    };
    const auto spliced = [](const SpliceTools& t) {
        std::vector<std::uint64_t> buffers;
        for (const project::OffAxisMeasurement& measurement : t.project.speakers[0].measurements)
            buffers.push_back(measurement.spliced_ir.serial());
        return buffers;
    };
    constexpr const char* kept = "The measurements still hold the splice as last applied: apply it again (action: "
                                 "\"apply\") for these changes to reach them.";
    constexpr const char* again = "The measurements were spliced again with these changes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh assistant;
        applied(assistant);
        const std::vector<std::uint64_t> before = spliced(assistant);
        ASSERT_FALSE(assistant.project.speakers[0].measurements[0].spliced_ir.empty());
        const std::string answer = assistant.ok("set_nearfield_splice", sformat(R"({{"driver": 1, {}}})", c.arguments));
        assistant.run_until_at_rest();

        Fresh wizard;
        applied(wizard);
        const std::vector<std::uint64_t> wizard_before = spliced(wizard);
        project::SpliceProject edited = wizard.splice();
        c.wizard(edited);
        wizard.raise(app::store_nearfield_splice(wizard.project, 0, std::move(edited)));
        wizard.run_until_at_rest();

        EXPECT_EQ(spliced(assistant), before) << "kept as last applied";
        EXPECT_EQ(spliced(wizard), wizard_before) << "kept as last applied";
        const std::string state =
            c.applicable ? "State: applied, no longer matching."
                         : "State: applied, kept as spliced. The 1 spliced measurement(s) stay as they were spliced, "
                           "and the splice as it stands cannot be applied again. Not applied: Vent #2 is not measured "
                           "yet: import its near-field file";
        EXPECT_THAT(answer, HasSubstr(state));
        EXPECT_THAT(assistant.ok("get_nearfield_splice", R"({"driver": 1})"), HasSubstr(state));
        EXPECT_THAT(answer, testing::Not(HasSubstr(again)));
        EXPECT_EQ(answer.find(kept) != std::string::npos, c.applicable) << answer;
    }
    Fresh added;
    applied(added);
    project::SpliceProject with_a_vent = added.splice();
    (void)app::add_splice_element(with_a_vent, project::NearFieldElementKind::Vent);
    const std::size_t radiators = added.project.speakers[0].radiators.size();
    added.raise(app::store_nearfield_splice(added.project, 0, std::move(with_a_vent)));
    EXPECT_EQ(added.project.speakers[0].radiators.size(), radiators + 1) << "the vent has its radiator";
}

/// Where an edit moves what the rotation correction reads of the radiators (here the cone's area, which weighs its
/// place when the measurements are carried to the calculation distance), the measurements are rebuilt, which splices
/// them again with the splice as it stands, whose state then no longer names the area.
TEST_F(SpliceTools, AnEditThatMovesTheRotationCorrectionSplicesTheMeasurementsAgain) {
    edit([](project::Project& p) { p.speaker_geometry.calculation_distance_mm = 2000.0; });
    capture_a_cone_and_a_vent_under_it();
    raise(app::store_nearfield_splice(project, 0, splice()));
    run_until_at_rest();
    ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
    run_until_at_rest();
    ASSERT_FALSE(project.speakers[0].measurements[0].spliced_ir.empty());
    const std::uint64_t before = project.speakers[0].measurements[0].spliced_ir.serial();
    project::SpliceProject edited = splice();
    edited.elements[0].sd_cm2 = 300.0;
    raise(app::store_nearfield_splice(project, 0, std::move(edited)));
    run_until_at_rest();
    EXPECT_NE(project.speakers[0].measurements[0].spliced_ir.serial(), before) << "spliced again";
    EXPECT_THAT(ok("get_nearfield_splice", R"({"driver": 1})"), testing::Not(HasSubstr("Driver's area or opening")))
        << "spliced with the area as it stands";
}

/// A state that an application may meet, made on a splice of a captured cone with a captured vent under it.
struct SpliceSpoiler {
    std::string what;
    std::function<void(SpliceTools&)> spoil;
};

/// Every state that refuses an application, and some that do not: each element's window over its pulse, before it and
/// after its response; each capture missing, silent or at another rate; each step left undone as the wizard lets it
/// be; the enclosure gone, made a sphere or too narrow for the cone; the far-field window after the direct sound; no
/// element at all; the on-axis measurement without its response; the driver's wizard open.
std::vector<SpliceSpoiler> splice_spoilers() {
    std::vector<SpliceSpoiler> spoilers;
    const auto element_edit = [](std::size_t element, auto change) {
        return [element, change](SpliceTools& t) {
            t.edit([&](project::Project& p) {
                if (element < p.speakers[0].nearfield_splice->elements.size())
                    change(p.speakers[0].nearfield_splice->elements[element]);
            });
        };
    };
    for (const std::size_t element : {0u, 1u}) {
        const std::string name = element == 0 ? "the cone" : "the vent";
        for (const auto& [where, start_ms, stop_ms] :
             {std::tuple{"over its pulse", 2.0, 50.0}, std::tuple{"before its pulse", 0.0, 2.0},
              std::tuple{"after its response", 5.0, 400.0}})
            spoilers.push_back({sformat("{}'s window {}", name, where),
                                element_edit(element, [start_ms, stop_ms](project::NearFieldElement& e) {
                                    app::set_element_window(e, start_ms, stop_ms);
                                })});
        spoilers.push_back({name + " not captured", element_edit(element, [](project::NearFieldElement& e) {
                                e.raw_ir = {};
                                app::set_element_window(e, 0.0, 0.0);
                            })});
        spoilers.push_back({name + "'s capture silent", element_edit(element, [](project::NearFieldElement& e) {
                                e.raw_ir = hann_pulse(144, 1e-5);
                                app::set_element_window(e, e.window_start_ms, e.window_stop_ms);
                            })});
        spoilers.push_back({name + " at 44.1 kHz",
                            element_edit(element, [](project::NearFieldElement& e) { e.sample_rate = 44'100; })});
    }
    for (const app::StepLeftUndone& step : app::steps_left_undone())
        spoilers.push_back({step.what, [undo = step.undo](SpliceTools& t) {
                                if (t.splice().elements.size() == 2)
                                    t.edit(undo);
                            }});
    spoilers.push_back({"the driver out of its enclosure", [](SpliceTools& t) {
                            t.edit([](project::Project& p) { p.speakers[0].enclosure_id.reset(); });
                        }});
    spoilers.push_back({"the box made a sphere", [](SpliceTools& t) {
                            if (t.project.speakers[0].enclosure_id)
                                t.geometry("set_enclosure", R"({"enclosure": 1, "shape": {"type": "sphere"}})");
                        }});
    spoilers.push_back({"the box too narrow for the cone", [](SpliceTools& t) {
                            if (t.project.speakers[0].enclosure_id)
                                t.geometry("set_enclosure", R"({"enclosure": 1, "shape": {"width_mm": 150}})");
                        }});
    spoilers.push_back({"the on-axis measurement without its response", [](SpliceTools& t) {
                            t.edit([](project::Project& p) { p.speakers[0].measurements[0].raw_spk_ir = {}; });
                        }});
    spoilers.push_back(
        {"the wizard open", [](SpliceTools& t) { app::open_splice_window(t.splice_windows, t.project, 0); }});
    // Last, since the others edit the elements.
    spoilers.push_back({"no element", [](SpliceTools& t) {
                            t.edit([](project::Project& p) { p.speakers[0].nearfield_splice->elements.clear(); });
                        }});
    return spoilers;
}

/// Over every state an application may be refused in, alone and drawn together, before any application and after
/// one: the report names a refusal exactly when an apply is refused, in the apply's own words, and otherwise says
/// that the splice can be applied, should be applied again, or is applied; an apply then does what it said.
TEST_F(SpliceTools, TheReportAdvisesAnApplyExactlyWhenAnApplyIsTaken) {
    struct Fresh : SpliceTools {
        void TestBody() override {}
    };
    const std::vector<SpliceSpoiler> spoilers = splice_spoilers();
    std::vector<std::vector<std::size_t>> drawn = {{}};
    for (std::size_t i = 0; i < spoilers.size(); ++i)
        drawn.push_back({i});
    std::mt19937 random(77);
    for (int i = 0; i < 40; ++i) {
        std::vector<std::size_t> some(std::uniform_int_distribution<std::size_t>(2, 3)(random));
        for (std::size_t& spoiler : some)
            spoiler = std::uniform_int_distribution<std::size_t>(0, spoilers.size() - 1)(random);
        std::ranges::sort(some);
        drawn.push_back(std::move(some));
    }
    const std::string can_be_applied = "It can be applied as it stands (action \"apply\").";
    const std::string apply_again = "(With the assistant: action \"apply\".)";
    std::size_t taken = 0;
    std::size_t refusals = 0;
    for (const bool applied_before : {false, true})
        for (const std::vector<std::size_t>& spoiled : drawn) {
            std::string what = applied_before ? "after an application:" : "before any application:";
            for (const std::size_t spoiler : spoiled)
                what += " " + spoilers[spoiler].what + ";";
            SCOPED_TRACE(what);
            Fresh fresh;
            fresh.capture_a_cone_and_a_vent_under_it();
            if (applied_before)
                fresh.ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
            for (const std::size_t spoiler : spoiled)
                spoilers[spoiler].spoil(fresh);
            fresh.run_until_at_rest();
            const std::string report = fresh.ok("get_nearfield_splice", R"({"driver": 1})");
            const Reply apply = fresh.call("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
            if (apply) {
                ++taken;
                EXPECT_THAT(report, testing::AnyOf(HasSubstr(can_be_applied), HasSubstr(apply_again),
                                                   HasSubstr("State: applied to every measurement (new polar "
                                                             "measurements are spliced automatically).\n")))
                    << report;
                EXPECT_THAT(report, testing::Not(testing::AnyOf(HasSubstr("cannot be applied"),
                                                                HasSubstr("cannot change or apply"))))
                    << report;
                continue;
            }
            ++refusals;
            EXPECT_THAT(report, HasSubstr(apply.error())) << "the apply's refusal, in its words:\n" << report;
            EXPECT_THAT(report, testing::Not(testing::AnyOf(HasSubstr(can_be_applied), HasSubstr(apply_again))))
                << report;
        }
    EXPECT_GE(taken, 13u);
    EXPECT_GE(refusals, 100u);
}

/// Every argument that tools/list gives set_nearfield_splice, an element's included, given alone on a splice before
/// and after an application: the answer is what the splice holds once it is done, the report read again right after
/// and once everything has come to rest, never the arguments as they were asked.
TEST_F(SpliceTools, EveryArgumentIsAnsweredWithWhatTheSpliceHoldsAfterIt) {
    const TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "cone.wav";
    ASSERT_TRUE(io::write_wav_file(file, hann_pulse(144, 0.8).span(), {48'000}));
    // A value for each argument, asked so that settling may move it: a band outside the valid range, a window
    // beyond the capture.
    const std::map<std::string_view, std::string> values = {
        {"level_match_low_hz", "12"},        {"level_match_high_hz", "45"},    {"far_field_window_start_ms", "0.5"},
        {"far_field_window_stop_ms", "8"},   {"far_field_boundary_mm", "900"}, {"predicted_level_gain_db", "-3"},
        {"nearfield_time_offset_ms", "0.3"}, {"match_time_offset", "true"},    {"transition_start_hz", "20"},
        {"transition_stop_hz", "900"},       {"action", R"("apply")"},
    };
    const std::map<std::string_view, std::string> element_values = {
        {"id", "0"},
        {"remove", "true"},
        {"kind", R"("vent")"},
        {"label", R"("Bass")"},
        {"file", sformat(R"("{}")", file.string())},
        {"mic_distance_mm", "12"},
        {"cap_depth_mm", "3"},
        {"level_gain_db", "1.5"},
        {"sync_offset_ms", "0.2"},
        {"window_start_ms", "1"},
        {"window_stop_ms", "9000"},
    };
    const auto& tools = splice_tools();
    const auto tool = std::ranges::find(tools, "set_nearfield_splice", &ToolOf<SpliceToolsSlice>::name);
    ASSERT_NE(tool, tools.end());
    std::vector<std::string> calls;
    for (const Field& field : tool->fields) {
        if (field.key == "driver")
            continue;
        if (field.key == "elements") {
            ASSERT_NE(field.kind.record, nullptr);
            for (const Field& item : field.kind.record->fields) {
                ASSERT_TRUE(element_values.contains(item.key)) << "no value for the element's " << item.key;
                const std::string id = item.key == "id" || item.key == "kind" ? "" : R"("id": 0, )";
                calls.push_back(sformat(R"({{"driver": 1, "elements": [{{{}"{}": {}}}]}})", id, item.key,
                                        element_values.at(item.key)));
            }
            continue;
        }
        ASSERT_TRUE(values.contains(field.key)) << "no value for " << field.key;
        calls.push_back(sformat(R"({{"driver": 1, "{}": {}}})", field.key, values.at(field.key)));
    }
    calls.push_back(R"({"driver": 1, "action": "clear"})");
    struct Fresh : SpliceTools {
        void TestBody() override {}
    };
    std::size_t refusals = 0;
    for (const bool applied_before : {false, true})
        for (const std::string& arguments : calls) {
            SCOPED_TRACE(sformat("{}{}", applied_before ? "after an application: " : "", arguments));
            Fresh fresh;
            fresh.capture_a_cone_and_a_vent_under_it();
            if (applied_before)
                fresh.ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
            const Reply reply = fresh.call("set_nearfield_splice", arguments);
            if (!reply) {
                ++refusals;
                continue; // A refusal changes nothing: its own tests say so.
            }
            const std::string now = fresh.ok("get_nearfield_splice", R"({"driver": 1})");
            EXPECT_TRUE(reply->starts_with(now)) << "answered:\n" << *reply << "\nholds:\n" << now;
            fresh.run_until_at_rest();
            EXPECT_EQ(fresh.ok("get_nearfield_splice", R"({"driver": 1})"), now) << "nothing came after the answer";
        }
    EXPECT_EQ(refusals, 0u) << "every value above is one the tool takes";
}

/// Spliced measurements whose splice now has a window that lets nothing through are told by the project check and by
/// the splice's report with the apply's own refusal, in the assistant's words, not asked to be applied again.
TEST_F(SpliceTools, TheCheckAndTheReportTellWhyASpliceCannotBeAppliedAgain) {
    ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}], "far_field_window_stop_ms": 10})");
    capture(0);
    ok("set_nearfield_splice", R"({"driver": 1, "action": "apply"})");
    const std::string edited =
        ok("set_nearfield_splice", R"({"driver": 1, "elements": [{"id": 0, "window_stop_ms": 2}]})");
    run_until_at_rest();
    const std::optional<std::filesystem::path> file;
    const DescribedProject described{project, engine, file, [] { return false; }};
    std::string texts;
    for (const Problem& problem : check_project_problems(described, app::FileStanding{}, settings.audio_settings))
        texts += problem.text + "\n";
    constexpr const char* kept = "The 1 spliced measurement(s) stay as they were spliced, and the splice as it stands "
                                 "cannot be applied again. Not applied: the window of Driver lets nothing of its "
                                 "response through, only noise or silence: set its window_start_ms and window_stop_ms "
                                 "over the pulse in its capture.";
    EXPECT_THAT(texts, HasSubstr(sformat("Woofer: {}", kept)));
    const std::string report = ok("get_nearfield_splice", R"({"driver": 1})");
    EXPECT_THAT(report, HasSubstr(sformat("State: applied, kept as spliced. {}\n", kept)));
    for (const std::string& told : {texts, report, edited})
        EXPECT_THAT(told, testing::Not(testing::AnyOf(HasSubstr("Apply it again"), HasSubstr("apply it again"))));
}

} // namespace
} // namespace korvel::agent
