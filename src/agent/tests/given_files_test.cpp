#include "agent/tests/support/assistant_app.h"
#include "base/files.h"
#include "base/folders.h"
#include "project/tests/support/sample_projects.h"

#include <fstream>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace korvel::agent {
namespace {

using testing::StartsWith;

/// A driver measured on axis, and a folder that holds something of each kind that is not a file.
struct GivenFiles : testing::Test, AssistantApp {
    GivenFiles() {
        project::Project opened = project::project_of(1);
        std::vector<double> impulse(4'800);
        impulse[100] = 0.5;
        opened.speakers[0].init_fs = 48'000;
        opened.speakers[0].measurements[0].raw_spk_ir = Samples(std::move(impulse));
        open(std::move(opened));
        EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        std::filesystem::create_directory(subfolder);
    }

    TemporaryFolder folder;
    const std::filesystem::path pipe = folder.path() / "pipe.wav";
    const std::filesystem::path subfolder = folder.path() / "folder.wav";
};

/// The tools that read a file that they are given, with their arguments around its path.
struct FileTool {
    std::string_view tool, arguments, prefix;
};
const FileTool file_tools[] = {
    {"import_measurements", R"({{"driver": 1, "files": ["{}"]}})", "Nothing imported:\n- "},
    {"open_project", R"({{"path": "{}"}})", ""},
    {"import_mic_calibration", R"({{"path": "{}"}})", ""},
    {"export_hfd", R"({{"patch_file": "{}"}})", ""},
    {"set_nearfield_splice", R"({{"driver": 1, "elements": [{{"kind": "cone", "file": "{}"}}]}})", ""},
};

/// Every tool that takes a file says what the path names instead, before any reader could wait on it; only a path
/// with nothing there is missing.
TEST_F(GivenFiles, WhatIsNotAFileIsRefusedForWhatItIs) {
    const auto& tools = file_tools;
    const std::pair<std::filesystem::path, std::string_view> targets[] = {
        {subfolder, "it is a folder, not a file"},
        {pipe, "it is a named pipe, not a file"},
        {"/dev/zero", "it is a device, not a file"},
    };
    for (const auto& tool : tools) {
        for (const auto& [target, kind] : targets) {
            SCOPED_TRACE(sformat("{} {}", tool.tool, target));
            const std::string arguments = sformat(RuntimePattern{tool.arguments}, target.string());
            EXPECT_THAT(refused(tool.tool, arguments), StartsWith(sformat("{}{}: {}", tool.prefix, target, kind)));
        }
        const std::string missing = sformat(RuntimePattern{tool.arguments}, (folder.path() / "missing.wav").string());
        EXPECT_THAT(refused(tool.tool, missing), testing::ContainsRegex("no such file|There is no file at"))
            << tool.tool;
    }
    EXPECT_EQ(project.speakers.size(), 1u);
    EXPECT_TRUE(project.speakers[0].nearfield_splice == std::nullopt) << "a refused call changes nothing";
}

/// An empty path is refused by every tool that takes one, rather than taken for the default that its absence means
/// (the project's own file, the project's folder); so is a folder where a file is asked, and a file for a folder.
TEST_F(GivenFiles, AnEmptyPathAndAPathOfAnotherKindAreRefusedEverywhere) {
    ok("save_project", sformat(R"({{"path": "{}"}})", (folder.path() / "box.kvl").string()));
    const std::string file = (folder.path() / "box.kvl").string();
    const std::string sub = subfolder.string();
    const std::pair<std::string, std::string> cases[] = {
        {"save_project", R"({"path": ""})"},
        {"open_project", R"({"path": " "})"},
        {"import_mic_calibration", R"({"path": ""})"},
        {"export", R"({"folder": ""})"},
        {"export_iir", R"({"folder": ""})"},
        {"export_report", R"({"folder": ""})"},
        {"export_measurement", R"({"driver": 1, "folder": ""})"},
        {"export_hfd", R"({"path": ""})"},
        {"export_hfd", R"({"folder": ""})"},
        {"export_hfd", R"({"patch_file": ""})"},
        {"set_target_curve", R"({"driver": 1, "of": "correction", "export_path": ""})"},
        {"set_target_curve", R"({"driver": 1, "of": "correction", "import_path": ""})"},
        {"set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone", "file": ""}]})"},
        {"save_project", sformat(R"({{"path": "{}"}})", sub)},
        {"set_target_curve", sformat(R"({{"driver": 1, "of": "correction", "export_path": "{}"}})", sub)},
        {"export", sformat(R"({{"folder": "{}"}})", file)},
        {"export_report", sformat(R"({{"folder": "{}"}})", file)},
        {"export_report", sformat(R"({{"folder": "{}", "file_name": ""}})", folder.path().string())},
    };
    for (const auto& [tool, arguments] : cases) {
        EXPECT_THAT(refused(tool, arguments),
                    testing::AnyOf(testing::HasSubstr("\": an empty path; give the path of a"),
                                   testing::HasSubstr("\": an empty name;"),
                                   testing::HasSubstr(sub + ": it is a folder, not a file"),
                                   testing::HasSubstr(file + ": it is not a folder")))
            << tool << " " << arguments;
    }
    // Nothing was written beside the folder or in the working folder, and the project stays saved where it was.
    EXPECT_FALSE(std::filesystem::exists(sub + ".txt"));
    EXPECT_FALSE(std::filesystem::exists(sub + ".kvl"));
    EXPECT_EQ(session.project_path, folder.path() / "box.kvl");
}

/// A refusal quotes the path as Korvel read it, from the home folder or the client's, and by its start when it is long.
TEST_F(GivenFiles, ALongPathIsQuotedByItsStartWhereverItIsTakenFrom) {
    client_folder = folder.path().string();
    const std::string name = std::string(300'000, 'q') + ".wav";
    std::vector<FileTool> tools(std::begin(file_tools), std::end(file_tools));
    tools.push_back({"set_target_curve", R"({{"driver": 1, "of": "correction", "import_path": "{}"}})", ""});
    for (const FileTool& tool : tools) {
        for (const std::string& given : {"~/" + name, name, folder.path().string() + "/" + name}) {
            SCOPED_TRACE(sformat("{} {}", tool.tool, given.substr(0, 3)));
            const std::string reason = refused(tool.tool, sformat(RuntimePattern{tool.arguments}, given));
            EXPECT_LT(reason.size(), 1'000u) << reason.substr(0, 300);
            EXPECT_THAT(reason, testing::HasSubstr("characters in all)"));
        }
    }
}

/// A name that would be laid out as another, split over two lines or turned around, is shown in the question as it
/// is, where the user reads what they allow.
TEST_F(GivenFiles, AQuestionShowsAPathAsItIsAndNotAsItWouldBeLaidOut) {
    const struct {
        std::string name, shown;
    } names[] = {
        {"safe\nlvk.txt.kvl", R"(safe\nlvk.txt.kvl)"},
        {"safe\u202Etxt.kvl", R"(safe\u{202e}txt.kvl)"},
        {"\x1b[31msafe.kvl", R"(\u{1b}[31msafe.kvl)"},
    };
    for (const auto& [name, shown] : names) {
        const std::filesystem::path file = folder.path() / name;
        std::ofstream(file) << "precious";
        EXPECT_THAT(call("save_project", Json(Json::Object{{"path", file.string()}}).text()).error(),
                    StartsWith("asked: "));
        ASSERT_TRUE(pump.question()) << shown;
        EXPECT_EQ(tr(pump.question()->details), (folder.path() / shown).string());
        EXPECT_EQ(refuse(), fail("The user refused."));
    }
}

} // namespace
} // namespace korvel::agent
