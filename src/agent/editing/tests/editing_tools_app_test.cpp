#include "agent/editing/tests/support/editing_cases.h"
#include "agent/tests/support/assistant_app.h"
#include "app/history/undo.h"
#include "app/project_files/opening.h"
#include "base/files.h"
#include "base/scope_exit.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

/// A two-way in the whole application, for the editing tools that put another project in place, save the open one,
/// or ask the user through the assistant's questions: each reads the application whole.
struct EditingToolsInTheApplication : ::testing::Test, AssistantApp {
    EditingToolsInTheApplication() { open(named_two_way()); }

    project::Driver& woofer() { return project.speakers[0]; }
    project::Driver& tweeter() { return project.speakers[1]; }

    void expect_refusals(std::initializer_list<Refusal> refusals) { agent::expect_refusals(*this, refusals); }
};

TEST_F(EditingToolsInTheApplication, AnAmplifierKeepsItsLimits) {
    ok("new_project", R"({"mode":"Hypex","model":"fa-253","fir_position":"Outputs"})");
    ok("set_project", R"({"per_driver_taps":true,"fir_taps":1200,"driver":2})");
    ok("set_project", R"({"per_driver_taps":true})");
    EXPECT_EQ(tweeter().pad_taps, 300u);
    EXPECT_THAT(ok("set_driver", R"({"driver":1,"export_padding":100})"),
                HasSubstr("FIR 1400 taps, export padding 100 taps"));
    ok("set_iir", R"({"driver":1,"action":"add","type":"lr","order":14,"freq_hz":80})");
    ok("set_iir", R"({"driver":1,"action":"add","type":"butterworth","order":4,"freq_hz":80,"enabled":false})");
    expect_refusals({
        {"set_iir", R"({"driver":1,"action":"add","type":"butterworth","order":4,"freq_hz":80})",
         "In Hypex FusionAmp mode a channel takes 15 biquads; these filters use 14 and this one would need 2."},
        {"set_iir", R"({"driver":1,"index":2,"enabled":true})",
         "In Hypex FusionAmp mode a channel takes 15 biquads: this change would need 16."},
        {"set_driver", R"({"driver":1,"delay_ms":20})", "delay_ms must be between 0 and 19.2 ms"},
        {"set_auto_eq", R"({"driver":1,"max_filters":16})", "max_filters must be between 1 and 15"},
        {"edit_drivers", R"({"action":"remove","driver":1})", "In Hypex FusionAmp mode the number of drivers"},
        {"auto_eq", R"({"driver":1})", "Driver 1 has no measurement."},
        {"auto_eq", R"({"driver":"global"})", "This response is not computed yet"},
    });

    EXPECT_THAT(refused("new_project", R"({"mode":"hypex","model":"FA122","fir_position":"in"})"),
                StartsWith("asked: "));
    ASSERT_TRUE(allow());
    ok("set_correction", R"({"driver":"global","export_padding":500})");
    EXPECT_EQ(project.global_fir_n_taps, 4000u);
    EXPECT_THAT(ok("set_project", R"({"fir_taps":3000})"), StartsWith("Done: global FIR 3000 taps (padding 1500)."));
    expect_refusals({{"set_crossover", R"({"driver":1,"side":"lp"})", "In Hypex FIR IN mode the drivers have no FIR"},
                     {"set_target_curve", R"({"driver":1,"of":"fir","preset":"flat"})", "In Hypex FIR IN mode"}});
}

TEST_F(EditingToolsInTheApplication, ARoomHasOnlyGlobalFilters) {
    ok("new_project", R"({"mode":"Room-Calibration"})");
    EXPECT_FALSE(app::has_unsaved_changes(this->project, this->analysis, this->history, this->saving.file));
    EXPECT_THAT(
        ok("set_project", R"({"room_average":"Aligned","room_shared_phase":true,"room_dimensions_m":[5,4.2,2.5]})"),
        HasSubstr(
            "height): 5.00, 4.20, 2.50 m, phase the positions share kept on (it applies to the power average only)."));
    ok("set_project", R"({"room_dimensions_m":[]})");
    EXPECT_FALSE(project.room_geometry.dimensions_m);
    expect_refusals({{"set_project", R"({"room_dimensions_m":[5,4]})", "room_dimensions_m: three numbers, metres."},
                     {"set_project", R"({"room_dimensions_m":[5,4,-3]})",
                      "room_dimensions_m: -3 m is outside the 0.05 to 50 m that a room's lengths may take."},
                     {"set_iir", R"({"driver":1,"action":"clear"})", "In Room Calibration mode, the drivers are"},
                     {"edit_drivers", R"({"action":"remove","driver":1})",
                      "The project keeps at least one of its measurement positions."}});
}

TEST_F(EditingToolsInTheApplication, ANewProjectSavesTheOldOneOrAsksInTheUsersLanguage) {
    ASSERT_TRUE(app::save_as_path(this->save_context(), folder.path() / "old.kvl"));
    ok("set_driver", R"({"driver":1,"gain_db":-2})");
    settings.auto_save_enabled = false;
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_THAT(refused("new_project"), StartsWith("asked: \u201CClaude\u201D veut commencer"));
    EXPECT_EQ(tr(pump.question()->details), "Conception d'enceinte");
    EXPECT_FALSE(refuse());

    settings.auto_save_enabled = true;
    EXPECT_THAT(ok("new_project"),
                StartsWith("New project.\n\n# Project\n- File: not saved yet\n- Unsaved changes: no\n"));
    EXPECT_THAT(toast_texts(), testing::Contains("Claude\u00a0: nouveau projet"));
    EXPECT_THAT(ok("recent_projects"), EndsWith("old.kvl\n"));
    ASSERT_TRUE(app::load_project_from_path(project_replacement(), folder.path() / "old.kvl"));
    EXPECT_EQ(woofer().gain, -2);
    std::filesystem::remove(folder.path() / "old.kvl");
    EXPECT_THAT(ok("recent_projects"), EndsWith("old.kvl (open now) (missing)\n"));
}

/// Whatever a save into a vanished folder does, the answer says why it failed.
TEST_F(EditingToolsInTheApplication, AFailedSaveSaysWhatFailed) {
    const std::filesystem::path gone = folder.path() / "gone";
    std::filesystem::create_directory(gone);
    ASSERT_TRUE(app::save_as_path(this->save_context(), gone / "old.kvl"));
    std::filesystem::remove_all(gone);
    ok("set_driver", R"({"driver":1,"gain_db":-2})");
    settings.auto_save_enabled = true;
    EXPECT_EQ(refused("new_project"), "The project's changes could not be saved (auto-save): Failed to create temp "
                                      "file: No such file or directory. Nothing was done.");
    EXPECT_THAT(refused("save_project"),
                EndsWith("gone/old.kvl: Failed to create temp file: No such file or directory"));
    EXPECT_EQ(woofer().gain, -2) << "nothing was done";
}

TEST_F(EditingToolsInTheApplication, ATargetGoesThroughAFileAndAnExportAsksBeforeItReplacesOne) {
    EXPECT_THAT(ok("set_target_curve", R"({"driver":1,"of":"correction","points":[[20000.4,-2.05],[20,3.04]],
                    "filters":[{"type":"lr","pass":"high","freq_hz":45,"order":3}]})"),
                EndsWith("2 points: 20 Hz +3.0 dB, 20000 Hz -2.1 dB\n"
                         "1 filter(s), added to the curve of the points: Linkwitz-Riley high-pass 45.0 Hz, order 4\n"));
    const dsp::TargetCurveConfig exported = woofer().cor.target_curve_config;
    const std::string export_call = sformat(R"({{"driver":1,"of":"fir","export_path":"{}"}})", folder.path() / "t");
    ASSERT_TRUE(write_file_atomically(folder.path() / "t.txt", "old"));
    EXPECT_THAT(refused("set_target_curve", export_call),
                StartsWith("asked: \u201CClaude\u201D wants to export a target curve"));
    EXPECT_EQ(read_file(folder.path() / "t.txt"), "old");
    EXPECT_THAT(ok("set_target_curve", R"({"driver":1,"of":"fir","preset":"harman"})"),
                HasSubstr("target curve (Harman)\n"));
    ASSERT_TRUE(allow());

    ok("set_target_curve", sformat(R"({{"driver":"global","of":"auto","import_path":"{}"}})", folder.path() / "t.txt"));
    EXPECT_EQ(project.auto_eq.params.target_curve_config.points, exported.points);
    EXPECT_EQ(project.auto_eq.params.target_curve_config.filters.size(), 1u);

    ok("set_target_curve", R"({"driver":"SYSTEM","of":"PHASE","points":[[20,-720],[200,0]]})");
    EXPECT_EQ(project.phase_target.points.front().value, -720);
}

} // namespace
} // namespace korvel::agent
