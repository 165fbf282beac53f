#include "agent/tests/support/assistant_app.h"
#include "agent/tools/change.h"
#include "app/history/undo.h"
#include "base/files.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <fstream>

namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using project::Project;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// The tools that undo, save and open the project, which put another project in place or replace the application's
/// history, run on the whole application.
struct ProjectTools : testing::Test, AssistantApp {
    ProjectTools() {
        Project two_way = fixtures::two_way();
        two_way.speakers[0].file_name = "Woofer";
        open(std::move(two_way));
    }

    std::string at(std::string_view name) const { return sformat(R"({{"path":"{}"}})", folder / name); }

    /// Makes what the test changed in a driver's filters an assistant's change, and runs frames until it has taken
    /// effect.
    void change_as_assistant(std::string what) {
        Follow change = follow_assistant_change(change_slice(*this), "Claude", same_change_text(std::move(what)),
                                                project::Change::Filters, [] { return Reply(""); });
        app::repeat_until([&] {
            frame();
            return change.poll({}).has_value();
        });
    }
};

TEST_F(ProjectTools, AnInvertedDriverIsADipUntilItIsUndone) {
    EXPECT_EQ(ok("check_project"), "# Project check\nNo problem found.\n");
    EXPECT_EQ(refused("undo"), "There is nothing to undo.");

    project.speakers[1].has_inverted_polarity = true;
    change_as_assistant("inverted");
    EXPECT_THAT(ok("check_project"),
                AllOf(StartsWith("# Project check\n- [warning] Crossover Woofer / Driver 2 at 2000 Hz: the summed "
                                 "response dips by "),
                      EndsWith("- [info] The project has unsaved changes.\n")));
    EXPECT_THAT(ok("next_step"),
                AllOf(StartsWith("# Step 3 of 5: Alignment and levels\n\n\nStill needed:\n- Crossover Woofer"),
                      EndsWith("(now)\n4. Corrections and check (done)\n5. Save and export (to do)\n")));

    EXPECT_THAT(ok("undo"), StartsWith("Undone.\n\n# Project\n"));
    EXPECT_THAT(ok("check_project"), Not(HasSubstr("dips")));
    run_until_at_rest();
    EXPECT_THAT(ok("redo"), HasSubstr("polarity inverted"));
}

TEST_F(ProjectTools, SavingAsksBeforeItReplacesAnotherFile) {
    EXPECT_THAT(refused("save_project"), StartsWith("The project has no file yet"));
    EXPECT_THAT(refused("save_project", at("missing/a")), StartsWith("The folder of"));
    EXPECT_THAT(refused("save_project", R"({"path":"~/"})"), EndsWith(": it is a folder, not a file"));
    ASSERT_EQ(mkfifo((folder / "pipe.kvl").c_str(), 0600), 0);
    EXPECT_THAT(refused("save_project", at("pipe.kvl")), Not(HasSubstr("asked")));
    EXPECT_EQ(ok("save_project", at("a.txt")), sformat("Saved: {}", folder / "a.kvl"));
    ok("save_project", at("a.KVL"));
    ok("save_project");
    EXPECT_THAT(ok("next_step"), StartsWith("# All steps are done\n"));

    std::ofstream(folder / "b.kvl") << "precious";
    EXPECT_THAT(refused("save_project", at("b")),
                StartsWith("asked: \u201CClaude\u201D wants to save the project over"));
    EXPECT_FALSE(refuse());
    EXPECT_EQ(read_file(folder / "b.kvl"), "precious");

    saving.file.compatibility_mode = true;
    EXPECT_THAT(refused("save_project"), StartsWith("asked: "));
    EXPECT_TRUE(allow());
}

/// An answer tells the state that its change makes, as the window shows it once the change is made.
TEST_F(ProjectTools, AnAnswerSaysThatTheChangeIsNotSavedYet) {
    ok("save_project", at("a.kvl"));
    const std::pair<std::string_view, std::string_view> changes[] = {
        {"set_iir", R"({"driver":"global","action":"add","type":"peq","freq_hz":1000,"gain_db":-3,"q":1})"},
        {"set_iir", R"({"driver":"global","index":1,"gain_db":-2})"},
        {"set_iir", R"({"driver":"global","action":"clear"})"},
        {"set_correction", R"({"driver":"global","enabled":true})"},
        {"set_project", R"({"export_padding":64})"},
    };
    for (const auto& [tool, arguments] : changes) {
        ok("save_project");
        ASSERT_THAT(ok("get_project"), HasSubstr("- Unsaved changes: no\n"));
        EXPECT_THAT(ok(tool, arguments), HasSubstr("- Unsaved changes: yes\n")) << tool << " " << arguments;
        EXPECT_THAT(ok("get_project"), HasSubstr("- Unsaved changes: yes\n")) << tool << " " << arguments;
    }
}

TEST_F(ProjectTools, OpeningAsksBeforeItLosesChanges) {
    ok("save_project", at("a.kvl"));
    std::ofstream(folder / "bad.kvl") << "{nonsense";
    EXPECT_THAT(refused("open_project", at("bad.kvl")),
                HasSubstr("could not be opened: Error loading project: Invalid JSON"));
    EXPECT_EQ(toasts.list().back().kind, view::ToastKind::Error);

    edit([](Project& edited) { edited.speakers[0].gain = -3; });
    // What can be told of the file before it is read is refused at once, without asking to give up the changes.
    std::ofstream(folder / "notes.kvl") << "\xEF\xBB\xBF  nonsense";
    std::ofstream(folder / "empty.kvl");
    std::ofstream(folder / "blank.kvl") << " \n ";
    std::filesystem::create_directory(folder / "folder.kvl");
    const std::pair<std::string_view, std::string_view> refusals[] = {
        {"missing.kvl", "There is no file at "},
        {"notes.kvl", "notes.kvl could not be opened: it is not a Korvel project"},
        {"empty.kvl", "empty.kvl could not be opened: it is not a Korvel project"},
        {"blank.kvl", "blank.kvl could not be opened: it is not a Korvel project"},
        {"folder.kvl", "is a folder"},
    };
    for (const auto& [name, refusal] : refusals)
        EXPECT_THAT(refused("open_project", at(name)), AllOf(HasSubstr(refusal), Not(StartsWith("asked")))) << name;
    EXPECT_THAT(refused("open_project", at("a.kvl")),
                StartsWith("asked: \u201CClaude\u201D wants to open another project"));
    EXPECT_THAT(allow().value(),
                AllOf(StartsWith("Opened "), HasSubstr("Unsaved changes: no"), Not(HasSubstr("-3.0"))));

    // The user's first edit afterwards is not taken for the end of the load.
    edit([](Project& edited) { edited.speakers[0].gain = -1; });
    EXPECT_EQ(history.undo_steps(), 1);
}

TEST_F(ProjectTools, RelativePathsAreTakenInTheClientsFolder) {
    EXPECT_THAT(refused("save_project", R"({"path":"a.kvl"})"), HasSubstr("give an absolute path"));
    client_folder = folder.path().string();
    EXPECT_EQ(ok("save_project", R"({"path":"a.kvl"})"), sformat("Saved: {}", folder / "a.kvl"));
    edit([](Project& edited) { edited.speakers[0].gain = -3; });
    ok("save_project", R"({"path":"b.kvl"})");
    EXPECT_THAT(ok("open_project", R"({"path":"./a.kvl"})"), StartsWith("Opened "));
    EXPECT_EQ(project.speakers[0].gain, 0);
    EXPECT_EQ(session.project_path, folder / "./a.kvl");
}

TEST_F(ProjectTools, WithChangesOffNothingChanges) {
    edit([](Project& edited) { edited.speakers[0].gain = -3; });
    settings.assistant_allow_changes = false;
    for (const auto& [tool, arguments] : {std::pair{"undo", std::string("{}")},
                                          {"redo", std::string("{}")},
                                          {"open_project", at("a.kvl")},
                                          {"save_project", at("a.kvl")}})
        EXPECT_THAT(refused(tool, arguments), StartsWith("The user does not allow"));
    EXPECT_EQ(project.speakers[0].gain, -3);
    EXPECT_FALSE(exists(folder / "a.kvl"));
    EXPECT_THAT(ok("get_status"), EndsWith("not allowed (Settings > AI Assistant in Korvel)\n"));
}

} // namespace
} // namespace korvel::agent
