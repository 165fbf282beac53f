#include "agent/tests/support/assistant_app.h"
#include "app/commit.h"
#include "base/files.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace korvel::agent {
namespace {

using testing::HasSubstr;
using testing::Not;

/// The status lines of the computations that the edits below set off, each named by its own words.
constexpr std::string_view solve_line = "- Running: a boundary-element solve of an enclosure";
constexpr std::string_view solve_landed_line = "- Running: taking in a boundary-element solve that has landed";
constexpr std::string_view rebuild_line = "- Running: rebuilding the measurements";
constexpr std::string_view recompute_line = "- Running: computing the drivers' filters and curves";
constexpr std::string_view angles_line = "- Running: the off-axis responses and the directivity curves";
constexpr std::string_view clipping_line = "- Running: checking whether the filters may clip";
constexpr std::string_view auto_eq_line = "- Running: the Auto EQ";
constexpr std::string_view auto_eq_runs_line = "Auto EQ run(s)";
constexpr std::string_view room_modes_line = "- Running: the room modes' filters";

/// What each kind of edit sets off, in order; how far it has come when the tool answers depends on the machine (a
/// solve found in the cache is no solve).
constexpr std::string_view geometry_work[] = {solve_line,     solve_landed_line, rebuild_line,
                                              recompute_line, angles_line,       clipping_line};
constexpr std::string_view measurement_work[] = {rebuild_line, recompute_line, angles_line, clipping_line};
constexpr std::string_view auto_eq_work[] = {auto_eq_line, auto_eq_runs_line, recompute_line,
                                             angles_line,  clipping_line,     room_modes_line};

/// An edit that starts work in the background, whose end changes the curves and the exports; get_status names that
/// work, line by line, while it runs.
struct BackgroundEdit {
    std::string_view tool;
    std::string_view arguments;
    std::span<const std::string_view> work;
};

constexpr BackgroundEdit background_edits[] = {
    // A cone on the box's front face: the boundary elements solve the box again.
    {"set_driver_geometry", R"({"driver":2,"radiators":[{"kind":"cone","face":"front","v_mm":100,"sd_cm2":8}]})",
     geometry_work},
    {"set_project", R"({"sample_rate_hz":96000})", measurement_work},
    {"auto_eq", R"({"driver":1})", auto_eq_work},
    {"set_driver_geometry", R"({"driver":1,"radiators":[{"kind":"cone","face":"front","v_mm":-60,"sd_cm2":50}]})",
     geometry_work},
    // An off-axis measurement, then its mirror image: the directivity is computed again.
    {"import_measurements", R"({"driver":2,"files":["tweeter_H35.wav"]})", measurement_work},
    {"complete_by_symmetry", R"({"driver":2,"plane":"horizontal"})", measurement_work},
    // The project as saved, geometry and all, opened again: everything is computed afresh.
    {"open_project", R"({"path":"saved.kvl"})", geometry_work},
};

/// A Room Calibration whose room rings at 50 Hz: the room modes' filters are found once the curves are in.
constexpr BackgroundEdit room_edits[] = {
    {"set_auto_eq", R"({"driver":"global","room_modes":true})", auto_eq_work},
    {"auto_eq", R"({"driver":"global"})", auto_eq_work},
};

/// The lines of a status that say what runs.
std::vector<std::string> running_lines(const std::string& status) {
    std::vector<std::string> lines;
    for (const std::string_view line : split(status, '\n'))
        if (line.starts_with("- Running: "))
            lines.emplace_back(line);
    return lines;
}

/// The computed results that the edits above move, whose reads would pass unseen if they answered early.
constexpr std::string_view moved_reads[] = {"check_project {}", "get_response {}", "get_curve "};
constexpr std::string_view moved_in_the_room[] = {"check_project {}", "get_response {}"};

/// A read as far as the computations make it: the line on unsaved changes is no computed result.
std::string computed_part(const std::string& answer) {
    return replace_all(answer, "- [info] The project has unsaved changes.\n", "");
}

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

/// Whether a tool changes something in the open world: a device.
bool writes_to_a_device(const Tool& tool) {
    return tool.hints == Hints::ChangeOpenWorld || tool.hints == Hints::DestructiveOpenWorld;
}

/// Runs each edit, and reads everything right after it and once it has landed.
struct ReadRightAfter : testing::Test, AssistantApp {
    ReadRightAfter() {
        open(engine::fixtures::two_way_with_orbits());
        ok("set_enclosure", R"({"enclosure":"new","drivers":[1,2]})");
        // The crossover then dips, by an amount that the check tells and that every edit below moves.
        ok("set_driver", R"({"driver":2,"inverted":true})");
        run_until_at_rest();
        // The exports name their folders as the client's: they are still its own once the tool has waited.
        client_folder = folder.path().string();
        EXPECT_TRUE(io::write_wav_file(folder / "tweeter_H35.wav", engine::fixtures::pulse(100), {48000}));
    }

    /// What every reading tool answers and every export writes now, its folder's name left out.
    std::vector<std::string> reads(const std::string& round) {
        const std::filesystem::path into = folder / round;
        std::filesystem::create_directory(into);
        std::vector<std::pair<std::string, std::string>> calls;
        std::vector<std::string> labels;
        for (const Tool& tool : tool_table()) {
            // A send to a device is tried against simulated modules, with the DSP3 window.
            if (tool.waits == Waits::Nothing || writes_to_a_device(tool))
                continue;
            const auto [first, last] = read_arguments.equal_range(tool.name);
            if (first == last)
                ADD_FAILURE() << tool.name << " waits for the computations: give it arguments here";
            for (auto arguments = first; arguments != last; ++arguments) {
                calls.emplace_back(tool.name, replace_all(arguments->second, "{folder}", round));
                labels.push_back(sformat("{} {}", tool.name, arguments->second));
            }
        }
        // All in the same frame: each one is called right after the edit.
        const std::vector<Reply> replies = call_at_once(calls);
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < calls.size(); ++i)
            answers.push_back(
                sformat("{}: {}: {}", labels[i], replies[i] ? "ok" : "refused",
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

    /// Each edit, then every read in the frame right after it, against the same reads once everything has landed;
    /// meanwhile get_status names each computation that runs. `prefix` tells this pass's folders apart.
    void read_right_after(std::span<const BackgroundEdit> edits, const std::string& prefix,
                          std::span<const std::string_view> moved_reads = ::korvel::agent::moved_reads) {
        int n_busy = 0;
        std::set<std::string_view> moved;
        std::vector<std::string> before = reads(prefix + "before");
        run_until_at_rest();
        for (std::size_t round = 0; round < edits.size(); ++round) {
            const BackgroundEdit& edit = edits[round];
            SCOPED_TRACE(sformat("{} {}", edit.tool, edit.arguments));
            if (edit.tool == "open_project")
                ok("save_project", edit.arguments);
            ok(edit.tool, edit.arguments);
            if (!app::curves_final(project, engine, editing)) {
                ++n_busy;
                // What the reads wait for, get_status names: each computation by its own line, never by the line
                // for a recompute that has not begun, since the edit's tool answers once its commit is in.
                const std::string status = ok("get_status");
                const std::vector<std::string> running = running_lines(status);
                EXPECT_FALSE(running.empty()) << status;
                for (const std::string& line : running) {
                    EXPECT_TRUE(std::ranges::any_of(
                        edit.work, [&](std::string_view work) { return line.find(work) != std::string::npos; }))
                        << line << ": no computation of this edit's";
                    EXPECT_THAT(line, Not(HasSubstr("asked for by an edit")));
                }
            }
            const std::vector<std::string> at_once = reads(sformat("{}at-once-{}", prefix, round));
            run_until_at_rest();
            std::vector<std::string> landed = reads(sformat("{}landed-{}", prefix, round));
            EXPECT_EQ(landed, at_once);
            for (std::size_t i = 0; i < landed.size() && i < before.size(); ++i)
                for (const std::string_view read : moved_reads)
                    if (landed[i].starts_with(read) && computed_part(landed[i]) != computed_part(before[i]))
                        moved.insert(read);
            before = std::move(landed);
        }
        // Else the status was never looked at while something ran; a room-mode run answers once its filters are in.
        if (moved_reads.size() == std::size(::korvel::agent::moved_reads)) {
            EXPECT_GT(n_busy, 0);
        }
        // Else a read that answered before the computations landed would have answered the same.
        for (const std::string_view read : moved_reads)
            EXPECT_TRUE(moved.contains(read)) << read << " read the same after every edit";
    }
};

/// A Room Calibration of two positions in a room that rings at 50 Hz.
struct ReadRightAfterInARoom : ReadRightAfter {
    ReadRightAfterInARoom() {
        open(engine::fixtures::room(
            {engine::fixtures::ringing_room(50.0, 1.2, 1), engine::fixtures::ringing_room(50.0, 1.2, 2)}));
    }
};

/// The tools that write to a file or a device, or read from one, nothing that Korvel computes: what the call gives, a
/// capture, or the project file, whose results are computed again when it opens.
const std::set<std::string_view> writes_nothing_computed = {
    // The module's own settings, as the call gives them.
    "dsp3_clone", "dsp3_connect", "dsp3_identify", "dsp3_input_eq", "dsp3_limiter", "dsp3_live", "dsp3_reset_presets",
    "dsp3_routing", "dsp3_settings",
    // The turntable and the captures.
    "halt_turntable", "measure", "measure_soundcard_calibration", "measure_turntable", "move_turntable",
    "set_turntable",
    // Files read, and the project file.
    "import_mic_calibration", "open_project", "save_project"};

/// Whether a tool writes outside Korvel: to a device (the open world), or to a file that the call may name.
bool writes_out(const Tool& tool) {
    return writes_to_a_device(tool) || tool.name.starts_with("export") ||
           std::ranges::any_of(tool.fields, [](const Field& field) {
               return field.key == "folder" || field.key == "path" || field.key == "file";
           });
}

TEST(ReadingTools, EachWaitsForTheComputationsOrReadsNothingTheyChange) {
    for (const Tool& tool : tool_table()) {
        if (tool.hints == Hints::Read || tool.hints == Hints::ReadOpenWorld) {
            EXPECT_EQ(tool.waits == Waits::Nothing, reads_nothing_computed.contains(tool.name)) << tool.name;
        } else if (writes_out(tool)) {
            EXPECT_EQ(tool.waits == Waits::Committed, !writes_nothing_computed.contains(tool.name)) << tool.name;
        }
    }
}

TEST_F(ReadRightAfter, AReadOrAnExportRightAfterAnEditAnswersWhatItAnswersOnceEverythingHasLanded) {
    read_right_after(background_edits, "");
}

TEST_F(ReadRightAfter, AReadOrAnExportRightAfterAnEditWaitsAlsoInFrench) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    read_right_after(background_edits, "fr-");
}

TEST_F(ReadRightAfterInARoom, AReadRightAfterARoomModeRunAnswersWhatItAnswersOnceTheFiltersHaveLanded) {
    read_right_after(room_edits, "", moved_in_the_room);
}

} // namespace
} // namespace korvel::agent
