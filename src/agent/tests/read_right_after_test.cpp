#include "agent/tests/support/assistant_app.h"
#include "app/commit.h"
#include "base/files.h"
#include "base/unicode.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace korvel::agent {
namespace {

using testing::HasSubstr;

/// An edit that starts work in the background, whose end changes the curves and the exports.
struct BackgroundEdit {
    std::string_view tool;
    std::string_view arguments;
};

constexpr BackgroundEdit background_edits[] = {
    // A cone on the box's front face: the boundary elements solve the box again.
    {"set_driver_geometry", R"({"driver":2,"radiators":[{"kind":"cone","face":"front","v_mm":100,"sd_cm2":8}]})"},
    {"set_project", R"({"sample_rate_hz":96000})"},
    {"auto_eq", R"({"driver":1})"},
    {"set_driver_geometry", R"({"driver":1,"radiators":[{"kind":"cone","face":"front","v_mm":-60,"sd_cm2":50}]})"},
};

/// The arguments with which each tool that reads or writes computed results is called; "{folder}" is where it
/// writes. A tool that waits and is missing here fails the test.
const std::multimap<std::string_view, std::string_view> read_arguments = {
    {"check_project", "{}"},
    {"export", R"({"format":"txt","folder":"{folder}"})"},
    {"export_hfd", R"({"check_only":true})"},
    {"export_iir", R"({"folder":"{folder}"})"},
    {"export_measurement", R"({"driver":2,"folder":"{folder}"})"},
    {"export_report", R"({"folder":"{folder}"})"},
    {"export_total_ir", R"({"as":"txt","folder":"{folder}"})"},
    {"get_curve", R"({"curve":"driver","driver":2})"},
    {"get_directivity", "{}"},
    {"get_driver", R"({"driver":2})"},
    {"get_measurement", R"({"driver":2})"},
    {"get_nearfield_splice", R"({"driver":1})"},
    {"get_project", "{}"},
    {"get_response", "{}"},
    {"get_response", R"({"of":"driver","driver":2,"stage":"measured"})"},
    {"get_response", R"({"of":"driver","driver":1})"},
    {"get_room_analysis", "{}"},
    {"get_settings", "{}"},
    {"next_step", "{}"},
};

/// The reading tools that read nothing that a computation changes, or say themselves what is being computed.
const std::set<std::string_view> reads_nothing_computed = {
    "dsp3_status",           "get_audio_setup", "get_geometry",  "get_measurement_settings",
    "get_preferences",       "get_status",      "get_turntable", "list_measurements",
    "list_mic_calibrations", "recent_projects", "wait_for_scan",
};

/// A two-way measured about its axis, in one box.
struct ReadRightAfter : testing::Test, AssistantApp {
    ReadRightAfter() {
        open(engine::fixtures::two_way_with_orbits());
        ok("set_enclosure", R"({"enclosure":"new","drivers":[1,2]})");
        run_until_at_rest();
        // The exports name their folders as the client's: they are still its own once the tool has waited.
        client_folder = folder.path().string();
    }

    /// What every reading tool answers and every export writes now, its folder's name left out.
    std::vector<std::string> reads(const std::string& round) {
        const std::filesystem::path into = folder / round;
        std::filesystem::create_directory(into);
        std::vector<std::pair<std::string, std::string>> calls;
        for (const Tool& tool : tool_table()) {
            if (tool.waits == Waits::Nothing)
                continue;
            const auto [first, last] = read_arguments.equal_range(tool.name);
            if (first == last)
                ADD_FAILURE() << tool.name << " waits for the computations: give it arguments here";
            for (auto arguments = first; arguments != last; ++arguments)
                calls.emplace_back(tool.name, replace_all(arguments->second, "{folder}", round));
        }
        // All in the same frame: each one is called right after the edit.
        const std::vector<Reply> replies = call_at_once(calls);
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < calls.size(); ++i)
            answers.push_back(
                sformat("{} {}: {}", calls[i].first, replies[i] ? "ok" : "refused",
                        replace_all(replies[i] ? *replies[i] : replies[i].error(), into.string(), "{folder}")));
        std::set<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(into))
            files.insert(entry.path());
        // A report says when it was made: that line is no computed result.
        static const std::regex made_at("Generated: [^\n]*");
        for (const std::filesystem::path& file : files)
            answers.push_back(file.filename().string() + "\n" +
                              std::regex_replace(read_file(file).value(), made_at, "Generated: {time}"));
        return answers;
    }
};

TEST(ReadingTools, EachWaitsForTheComputationsOrReadsNothingTheyChange) {
    for (const Tool& tool : tool_table()) {
        if (tool.name.starts_with("export")) {
            EXPECT_EQ(tool.waits, Waits::Committed) << tool.name;
        } else if (tool.hints == Hints::Read || tool.hints == Hints::ReadOpenWorld) {
            EXPECT_EQ(tool.waits == Waits::Nothing, reads_nothing_computed.contains(tool.name)) << tool.name;
        }
    }
}

TEST_F(ReadRightAfter, AReadOrAnExportRightAfterAnEditAnswersWhatItAnswersOnceEverythingHasLanded) {
    int n_busy = 0;
    for (std::size_t round = 0; round < std::size(background_edits); ++round) {
        const BackgroundEdit& edit = background_edits[round];
        SCOPED_TRACE(sformat("{} {}", edit.tool, edit.arguments));
        ok(edit.tool, edit.arguments);
        // What the reads wait for, get_status names.
        if (!app::curves_final(*this)) {
            ++n_busy;
            EXPECT_THAT(ok("get_status"), HasSubstr("\n- Running: "));
        }
        const std::vector<std::string> at_once = reads(sformat("at-once-{}", round));
        run_until_at_rest();
        EXPECT_EQ(reads(sformat("landed-{}", round)), at_once);
    }
    // Else the status was never looked at while something ran.
    EXPECT_GT(n_busy, 0);
}

} // namespace
} // namespace korvel::agent
