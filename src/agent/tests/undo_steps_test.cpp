#include "agent/tests/support/generated_calls.h"
#include "agent/tool_table.h"
#include "app/history/snapshot_manager.h"
#include "app/history/undo.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "base/unicode.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace korvel::agent {
namespace {

using namespace generated;
using project::Project;
using testing::HasSubstr;

/// The tools that change something other than the project's records, or replace the project whole: they take no undo
/// step of their own edit, and have tests of their own.
const std::set<std::string_view, std::less<>> not_edits = {
    "dsp3_clone",
    "dsp3_connect",
    "dsp3_identify",
    "dsp3_input_eq",
    "dsp3_limiter",
    "dsp3_live",
    "dsp3_reset_presets",
    "dsp3_routing",
    "dsp3_settings",
    "dsp3_upload",
    "export",
    "export_hfd",
    "export_iir",
    "export_measurement",
    "export_report",
    "export_total_ir",
    "halt_turntable",
    "import_mic_calibration",
    "measure_soundcard_calibration",
    "move_turntable",
    "new_project",
    "open_project",
    "redo",
    "save_project",
    "set_audio_setup",
    "set_preferences",
    "set_turntable",
    "show_window",
    "undo",
};

/// Properties whose generated values cannot edit here, each with the reason; the test fails when one of them edits.
constexpr std::tuple<std::string_view, std::string_view, std::string_view> not_settable_here[] = {
    {"set_driver_geometry", "enclosure", "names an enclosure: the project's only one holds the driver already"},
    {"set_driver", "export_padding", "a driver's own only with per-driver lengths: set_project's otherwise"},
    {"set_iir", "include_in_optimization", "a locked Auto EQ filter's: the Auto EQ run below makes none locked"},
    {"set_iir", "index", "names the filter that the others edit"},
    {"import_measurements", "files", "names the files to import: given whole below"},
    {"set_nearfield_splice", "action", "the driver has no near-field elements to splice"},
    {"set_measurement_settings", "mic_calibration", "names an installed calibration: none is installed here"},
    {"set_measurement_settings", "soundcard_calibration", "names an installed calibration: none is installed here"},
    {"set_measurement_settings", "sync_delay_to_all", "copies the delay to drivers that already share it"},
    {"set_project", "loudspeaker_distances_m", "Room Calibration's: this is a loudspeaker"},
    {"set_project", "room_average", "Room Calibration's: this is a loudspeaker"},
    {"set_project", "room_dimensions_m", "Room Calibration's: this is a loudspeaker"},
    {"set_project", "room_shared_phase", "Room Calibration's: this is a loudspeaker"},
    {"set_project", "sample_rate_hz", "one of the listed rates: given whole below"},
    {"set_auto_eq", "room_modes", "Room Calibration's: this is a loudspeaker"},
    {"set_spl_calibration", "open_panel", "opens the panel, which changes nothing"},
    {"set_target_curve", "export_path", "writes the target to a file, which changes nothing"},
    {"set_target_curve", "import_path", "reads a file of points: given whole below"},
    {"set_view", "horizontal_angle", "Korvel's own setting, not the project's"},
    {"set_view", "vertical_angle", "Korvel's own setting, not the project's"},
};

/// The editing tools are walked in this many shares, each its own test, so that ctest runs them side by side and
/// each keeps within a sanitizer's time.
constexpr int undo_shares = 12;

/// The share that walks a tool's edits: its place among the editing tools, dealt out in turn.
int share_of(std::string_view name) {
    int place = 0;
    for (const Tool& tool : tool_table()) {
        if (!changes_the_project(tool) || not_edits.contains(tool.name))
            continue;
        if (tool.name == name)
            return place % undo_shares;
        ++place;
    }
    return -1;
}

/// Every property of every editing tool of a share, with the values that `field_values` finds for it. `refusal` answers
/// what a tool says to a call, as its refusal; it must leave the project as it was.
std::vector<Case> edit_cases(const Refusal& refusal, int share) {
    std::vector<Case> cases;
    for (const Tool& tool : tool_table()) {
        if (!changes_the_project(tool) || not_edits.contains(tool.name) || share_of(tool.name) != share)
            continue;
        std::ranges::move(property_cases(tool, refusal, Spread::Inside), std::back_inserter(cases));
    }
    for (const auto& [tool, arguments] : whole_edits())
        if (share_of(tool) == share)
            cases.push_back({std::string(tool), std::string(arguments), {}});
    return cases;
}

/// What a tool that changes only what is shown says of undo.
constexpr std::string_view no_undo_step = "the view is no undo step: undo leaves it and takes back the edit before it";

struct UndoSteps : testing::Test, MeasuredTwoWay {
    /// Every generated edit of a share's tools but those of the tools left out: one step, undone, redone, saved and
    /// reopened.
    void undo_every_edit(const std::set<std::string_view, std::less<>>& left_out, int share);
};

void UndoSteps::undo_every_edit(const std::set<std::string_view, std::less<>>& left_out, int share) {
    std::size_t edit_count = 0;
    std::set<std::string, std::less<>> edited_tools;
    // What each generated property answered while it edited nothing, so that one whose values are all refused shows.
    std::map<std::string, std::string, std::less<>> unreached;
    std::set<std::string, std::less<>> reached;
    // A number far out of its range on either side is refused in words that name the range.
    const auto refusal = [this](std::string_view tool, const std::string& arguments) {
        std::string refusals;
        for (const std::string_view far : {"-1e9", "1e9"}) {
            const Reply reply =
                call(tool, arguments_of(Case{std::string(tool), replace_all(arguments, "1e9", far), {}}));
            open(opened);
            if (!reply)
                refusals += reply.error() + "\n";
        }
        return refusals;
    };
    for (const Case& edit : edit_cases(refusal, share)) {
        if (left_out.contains(edit.tool))
            continue;
        SCOPED_TRACE(sformat("{} {}", edit.tool, edit.arguments));
        // Each edit starts from the same project, so that what one edit leaves does not refuse the next. It has a
        // file of its own: an untitled one's changes go to the recovery file, which takes the mark of what to save.
        open(opened);
        session.project_path = folder / "opened.kvl";
        const Project before = project;
        const std::size_t steps = history.undo_steps();
        Reply reply = call(edit.tool, arguments_of(edit));
        // A measurement plays only once the user allows it.
        if (!reply && reply.error().starts_with("asked: ")) {
            windows.speaker_ir_windows[0].capture.sweep_params.duration_seconds = 0.5;
            reply = allow();
        }
        // A scan answers as it starts, and measures on.
        app::repeat_until([&] {
            advance(std::chrono::milliseconds(20));
            frame();
            return !ir_sessions[0].scan.active && !ir_sessions[1].scan.active;
        });
        run_until_at_rest();
        if (reply && same_settings(project, before) && !same_view(project, before)) {
            // Not undoable, as it says: and the history is left as it was.
            EXPECT_THAT(*reply, HasSubstr(no_undo_step));
            EXPECT_EQ(history.undo_steps(), steps);
            reached.insert(edit.property);
            edited_tools.insert(edit.tool);
            continue;
        }
        if (!reply || same_settings(project, before)) {
            EXPECT_TRUE(same_settings(project, before)) << differing_fields(before, project);
            EXPECT_EQ(history.undo_steps(), steps);
            if (!edit.property.empty())
                unreached[edit.property] +=
                    sformat("\n  {} -> {}", edit.arguments, reply ? "no change" : reply.error());
            continue;
        }
        ++edit_count;
        edited_tools.insert(edit.tool);
        reached.insert(edit.property);
        const Project after = project;
        // A turntable scan too, however many angles it stored.
        EXPECT_EQ(history.undo_steps(), std::min(steps + 1, app::SnapshotManager::max_history));
        EXPECT_THAT(ok("get_project"), HasSubstr("- Unsaved changes: yes\n")) << "an edit leaves something to save";
        EXPECT_TRUE(edits.project_dirty) << "and something for the automatic save to take";
        EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
        run_until_at_rest();
        EXPECT_TRUE(same_settings(project, before)) << "undo left: " << differing_fields(before, project);
        EXPECT_THAT(ok("redo"), HasSubstr("Redone."));
        run_until_at_rest();
        EXPECT_TRUE(same_settings(project, after)) << "redo left: " << differing_fields(after, project);
        // What the edit left is what the file keeps.
        const std::string file = sformat(R"({{"path":"{}"}})", folder / sformat("edited-{}.kvl", edit_count));
        ok("save_project", file);
        ok("open_project", file);
        EXPECT_TRUE(same_settings(project, after)) << "reopened: " << differing_fields(after, project);
    }
    // Over 100 edits in all; the shares are dealt by tool, not by edit, so one may hold half its even part.
    EXPECT_GE(edit_count, 100u / undo_shares / 2);
    // The generator reaches every tool's edits, not only its refusals, and every property's.
    for (const Tool& tool : tool_table())
        if (changes_the_project(tool) && !not_edits.contains(tool.name) && !left_out.contains(tool.name) &&
            share_of(tool.name) == share) {
            EXPECT_TRUE(edited_tools.contains(tool.name)) << tool.name << " made no edit";
        }
    for (const auto& [tool, key, reason] : not_settable_here) {
        const std::string property = sformat("{}.{}", tool, key);
        EXPECT_FALSE(reached.contains(property)) << property << " edits: take it off the list (" << reason << ")";
        unreached.erase(property);
    }
    for (const auto& [property, answers] : unreached)
        EXPECT_TRUE(reached.contains(property)) << property << " never edited the project:" << answers;
}

class UndoStepsOfAShare : public UndoSteps, public testing::WithParamInterface<int> {};

TEST_P(UndoStepsOfAShare, EveryEditOfEveryToolIsOneStepThatUndoAndRedoGiveBackWhole) {
    undo_every_edit({}, GetParam());
}

TEST_P(UndoStepsOfAShare, EveryEditIsOneStepAlsoInFrench) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    // The scans take long, and the English pass undoes them.
    undo_every_edit({"measure_turntable"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ToolShares, UndoStepsOfAShare, testing::Range(0, undo_shares));

TEST_F(UndoSteps, AScanOfMoreAnglesThanTheHistoryHoldsIsOneStepAndPushesNoEarlierEditOut) {
    session.project_path = folder / "opened.kvl";
    const std::size_t steps = history.undo_steps();
    const double gain_before = project.speakers[0].gain;
    for (const std::string_view gain : {"-1", "-2", "-3"})
        ok("set_driver", sformat(R"({{"driver":1,"gain_db":{}}})", gain));
    run_until_at_rest();
    ASSERT_EQ(history.undo_steps(), steps + 3);
    const Project edited = project;

    Reply reply = call("measure_turntable", R"({"driver":2,"min_angle":0,"max_angle":55,"step":1})");
    if (!reply && reply.error().starts_with("asked: ")) {
        windows.speaker_ir_windows[1].capture.sweep_params.duration_seconds = 0.2;
        reply = allow();
    }
    ASSERT_TRUE(reply) << reply.error();
    app::repeat_until([&] {
        advance(std::chrono::milliseconds(20));
        frame();
        return !ir_sessions[1].scan.active;
    });
    run_until_at_rest();
    ASSERT_GT(project.speakers[1].measurements.size(),
              edited.speakers[1].measurements.size() + app::SnapshotManager::max_history);
    const Project scanned = project;
    EXPECT_EQ(history.undo_steps(), steps + 4);

    EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
    run_until_at_rest();
    EXPECT_TRUE(same_settings(project, edited)) << "undo left: " << differing_fields(edited, project);
    EXPECT_THAT(ok("redo"), HasSubstr("Redone."));
    run_until_at_rest();
    EXPECT_TRUE(same_settings(project, scanned)) << "redo left: " << differing_fields(scanned, project);
    EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
    run_until_at_rest();
    for (const double gain : {-2.0, -1.0, gain_before}) {
        EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
        run_until_at_rest();
        EXPECT_DOUBLE_EQ(project.speakers[0].gain, gain);
    }
}

/// An undo and an edit asked at once, as two clients may: the edit is a step of its own, after the undo, and one
/// undo takes back only the edit.
TEST_F(UndoSteps, AnEditAskedWithAnUndoIsAStepOfItsOwn) {
    session.project_path = folder / "opened.kvl";
    ok("set_driver", R"({"driver":1,"gain_db":-4})");
    run_until_at_rest();
    const std::vector<std::pair<std::string, std::string>> calls = {{"undo", "{}"},
                                                                    {"set_driver", R"({"driver":2,"gain_db":-5})"}};
    for (const Reply& reply : call_at_once(calls))
        EXPECT_TRUE(reply) << reply.error();
    run_until_at_rest();
    EXPECT_EQ(project.speakers[1].gain, -5);
    EXPECT_EQ(project.speakers[0].gain, opened.speakers[0].gain);
    EXPECT_THAT(refused("redo"), HasSubstr("nothing to redo"));
    EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
    run_until_at_rest();
    EXPECT_TRUE(same_settings(project, opened)) << "undo left: " << differing_fields(opened, project);
}

/// An apply of a splice whose element is not measured splices nothing: it is refused, and takes no step.
TEST_F(UndoSteps, AnApplyOfASpliceThatSplicesNothingIsNoStep) {
    session.project_path = folder / "opened.kvl";
    ok("set_nearfield_splice", R"({"driver":1,"elements":[{"kind":"cone"}]})");
    run_until_at_rest();
    const std::size_t steps = history.undo_steps();
    const Project before = project;
    EXPECT_THAT(refused("set_nearfield_splice", R"({"driver":1,"action":"apply"})"),
                HasSubstr("Not applied: Driver is not measured yet"));
    run_until_at_rest();
    EXPECT_EQ(history.undo_steps(), steps);
    EXPECT_TRUE(same_settings(project, before)) << differing_fields(before, project);
}

TEST_F(UndoSteps, AChangeOfTheViewSaysItIsNoStepAndLeavesTheStepsBeforeIt) {
    session.project_path = folder / "opened.kvl";
    ok("set_driver", R"({"driver":1,"gain_db":-2})");
    run_until_at_rest();
    const std::size_t steps = history.undo_steps();
    for (const std::string_view view : {R"({"display_mode":"iir"})", R"({"smoothing":"1/6","show_phase":false})"})
        EXPECT_THAT(ok("set_view", view), HasSubstr(no_undo_step));
    run_until_at_rest();
    const Project viewed = project;
    EXPECT_EQ(history.undo_steps(), steps);
    EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
    run_until_at_rest();
    EXPECT_TRUE(same_settings(project, opened))
        << "undo takes back the edit before: " << differing_fields(opened, project);
    EXPECT_TRUE(same_view(project, viewed)) << "and leaves the view";
}

} // namespace
} // namespace korvel::agent
