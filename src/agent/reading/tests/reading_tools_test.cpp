#include "agent/curves/tests/support/curve_rig.h"
#include "agent/mcp/catalogue.h"
#include "agent/reading/tests/support/reading_rig.h"
#include "agent/tool_table.h"
#include "agent/tools/change.h"
#include "app/state/app_state.h"
#include "app/tests/support/ir_window_parts.h"
#include "app/tests/support/repeat_until.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "devices/dsp3/upload_run.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

#include <regex>

namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using project::Project;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

Project two_way_with_a_woofer() {
    Project two_way = fixtures::two_way();
    two_way.speakers[0].file_name = "Woofer";
    return two_way;
}

/// A two-way loudspeaker, and the reading tools called with their slice of it: the project and its results, how its
/// file stands, and what the IR Management windows and the DSP3 manager's send are doing.
struct ProjectReading : testing::Test, ToolRig<ReadingToolsSlice> {
    ProjectReading() : ToolRig(two_way_with_a_woofer(), reading_tools(), bind) {}

    static ReadingToolsSlice bind(SliceRig& rig) {
        ProjectReading& tools = static_cast<ProjectReading&>(rig);
        return reading_slice(tools, tools.session, tools.ir_sessions, tools.dsp3_upload);
    }

    /// A curve tool's reply, for what it reads as the reading tools do.
    Reply curve(std::string_view tool, std::string_view arguments = "{}") {
        return call_in(curve_tools(), curve_slice(*this), tool, arguments);
    }

    /// Makes what the test changed in a driver's filters an assistant's change, and runs frames until it has taken
    /// effect.
    void change_as_assistant(std::string what) {
        const ChangeSlice slice{project, engine, toasts, session.project_path, commits()};
        Follow change = follow_assistant_change(slice, client, same_change_text(std::move(what)),
                                                project::Change::Filters, [] { return Reply(""); });
        app::repeat_until([&] {
            frame();
            return change.poll({}).has_value();
        });
    }

    app::IrWindowParts parts{*this};
    app::IrSessions& ir_sessions = parts.ir_sessions;
    devices::dsp3::UploadState dsp3_upload;
};

TEST_F(ProjectReading, DescribeTheProjectAndItsDrivers) {
    edit([](Project& edited) {
        project::Driver& tweeter = edited.speakers[1];
        tweeter.hp.n_taps = 1024;
        tweeter.hp.causality = 0.5;
        tweeter.gain = -2.25;
        tweeter.iir_filters = {{{.gain_db = -3}, {.enabled = false}}, true};
        tweeter.has_corr_filter = true;
        tweeter.measurements.push_back(tweeter.measurements[0]);
        tweeter.measurements.back().horizontal_angle = 30;
        tweeter.measurement_at_or_insert(60, 0);
    });
    EXPECT_THAT(ok("get_project"), EndsWith(R"(- Sample rate: 48000 Hz
- PEQ Q: the Audio EQ Cookbook's (Korvel's)
- FIR length: 1024 taps (21.3 ms), export padding 0 taps (set_project fir_taps, export_padding)

## Drivers (2)
1. **Woofer**
   - FIR low-pass: Linkwitz-Riley order 4 (24 dB/octave) at 2000 Hz, Kaiser β 8.0, linear phase
   - Gain +0.0 dB, delay 0.000 ms, polarity normal, 1 measurement(s)
2. **Driver 2**
   - FIR high-pass: Linkwitz-Riley order 4 (24 dB/octave) at 2000 Hz, Kaiser β 8.0, mixed phase (causality 0.50), its own 1024 taps capped at the FIR's 1024 (set_crossover taps)
   - FIR correction: magnitude on, phase off
   - IIR filters: 1 manual filter(s)
   - Gain -2.2 dB, delay 0.000 ms, polarity normal, 2 measurement(s)

## Global filters
- IIR: off
- FIR correction: off
- Auto EQ: off
)"));
    EXPECT_THAT(ok("get_driver", R"({"driver":2})"), HasSubstr(R"(- Phase: off
- Calculation order (each from the response through those before it): IIR › Magnitude › Phase

## Manual IIR filters (on, applied)
1. PEQ at 1000 Hz, -3.0 dB, Q 0.71
2. PEQ at 1000 Hz, +0.0 dB, Q 0.71 (off)

## Measurements
- 2 measurement(s), on axis: yes; horizontal plane: 2 angles from 0° to 30°; vertical plane: 0° only
)"));
}

TEST_F(ProjectReading, AResponseFollowsTheClosedFormOfItsCrossover) {
    // 1 / (1 + (f / 2000)^4).
    for (const std::string_view stage : {"filters", "filtered"})
        EXPECT_THAT(ok("get_response", sformat(R"({{"of":"driver","driver":"woof","stage":"{}","f_min":1000,
                                                    "f_max":2000,"points_per_octave":1}})",
                                               stage)),
                    EndsWith("1 points per octave.\n\n| Hz | dB |\n|---:|---:|\n| 1.00k | -0.5 |\n| 2.00k | -6.0 |\n"));
    EXPECT_THAT(ok("get_response", R"({"f_min":500,"f_max":100000,"points_per_octave":1})"),
                AllOf(HasSubstr("| 500 | 0.0 |\n"), EndsWith("| 16.00k | 0.0 |\n")));
    // The ranges of get_curve's table.
    for (const std::string_view arguments :
         {R"({"f_min":20000,"f_max":20})", R"({"f_max":1e308})", R"({"f_min":-1e308})", R"({"points_per_octave":1e9})"})
        EXPECT_EQ(refused("get_response", arguments), curve("get_curve", arguments).error()) << arguments;
    EXPECT_EQ(refused("get_response", R"({"of":"Total"})"), "Unknown curve Total: total or driver.");
    EXPECT_EQ(refused("get_response", R"({"driver":"woof"})"),
              R"(driver "woof": the total is no driver's (of "driver" is).)");
    EXPECT_THAT(refused("get_response", R"({"stage":"measured"})"), StartsWith("For the total, only"));
    open(project::default_project());
    EXPECT_THAT(refused("get_response"), StartsWith("This response is not computed yet"));
}

/// A response that holds nothing, as behind an IR window that opens and closes at 0 ms, is named so by every read of
/// it, not written out as a table of -240 dB.
TEST_F(ProjectReading, ASilentResponseIsSaidToBeSilent) {
    const auto open_closed = [this](std::size_t closed) {
        Project two_way = fixtures::two_way();
        two_way.speakers[0].file_name = "Woofer";
        for (std::size_t i = 0; i < closed; ++i) {
            two_way.speakers[i].measurements[0].raw_spk_ir = fixtures::pulse(100, 1.0, 24'000);
            two_way.speakers[i].ir_window_enabled = true;
            two_way.speakers[i].window_start_ms = two_way.speakers[i].window_stop_ms = 0.0;
        }
        open(std::move(two_way));
    };
    open_closed(1);
    const std::pair<std::string_view, std::string_view> woofer_reads[] = {
        {"get_response", R"({"of":"driver","driver":1,"stage":"measured"})"},
        {"get_response", R"({"of":"driver","driver":1})"},
        {"get_curve", R"({"curve":"driver","driver":1,"stage":"measured"})"},
        {"get_curve", R"({"curve":"driver","driver":1,"quantity":"phase"})"},
        {"get_curve", R"({"curve":"driver","driver":1,"quantity":"group_delay"})"},
        {"get_curve", R"({"curve":"driver","driver":1,"quantity":"step"})"},
    };
    for (const auto& [tool, arguments] : woofer_reads)
        EXPECT_THAT(tool == "get_curve" ? curve(tool, arguments).error() : refused(tool, arguments),
                    AllOf(HasSubstr("Woofer"), HasSubstr("the response is silent, nothing above -240 dB")))
            << tool << " " << arguments;
    EXPECT_THAT(ok("get_response", R"({"of":"driver","driver":1,"stage":"filters"})"), HasSubstr("| 2.03k | -6.3 |"))
        << "the filters alone still pass";
    EXPECT_THAT(ok("get_response"), Not(HasSubstr("-240"))) << "the tweeter still plays";

    open_closed(2);
    for (const std::string_view tool : {"get_response", "get_curve"})
        EXPECT_THAT(tool == "get_curve" ? curve(tool).error() : refused(tool), HasSubstr("the response is silent"))
            << tool;
}

TEST_F(ProjectReading, AChangeIsOneUndoStepWithWhatIsKeptLeveled) {
    edit([](Project& edited) { edited.auto_level = true; });
    const std::size_t steps = history.undo_steps();
    project.speakers[1].gain -= 6;
    change_as_assistant("gain");
    EXPECT_NEAR(project.speakers[1].gain, project.speakers[0].gain, 0.5);
    project.speakers[1].lp.freq = 9000;
    change_as_assistant("frequency");
    const std::size_t announced = history.undo_steps();
    run_until_at_rest();
    EXPECT_GT(announced, steps);
    EXPECT_EQ(history.undo_steps(), announced);
}

TEST_F(ProjectReading, TheCheckListsWarningsBeforeNotes) {
    edit([](Project& edited) {
        edited.speakers[0].lp.freq = 100;
        edited.speakers[0].lp.n_taps = 512;
        edited.speakers[1].iir_filters = {{{.freq = 6000, .gain_db = 30}}, true};
        edited.speakers.push_back(project::new_driver(edited.n_speakers++));
    });
    EXPECT_THAT(
        ok("check_project"),
        testing::MatchesRegex("# Project check\n"
                              "- .warning. Driver 2: the filters may clip, [0-9.]+ dB too loud[^\n]*\n"
                              "- .warning. Woofer: its FIR low-pass at 100 Hz is low for 512 taps at 48000 Hz "
                              ".resolution 94 Hz.: its slope cannot be steep, it needs at least 1999. More taps for "
                              "the filter .set_crossover taps, or 0 to follow the FIR. and a longer FIR .set_project "
                              "fir_taps., or an IIR filter for this crossover[^\n]*\n"
                              "- .warning. Driver 3: no measurement[^\n]*\n"
                              "- .info. The project has unsaved changes.\n"));
    EXPECT_THAT(ok("next_step"),
                StartsWith("# Step 1 of 5: Measurements\n\nSettled:\n- Woofer is measured\n"
                           "- Driver 2 is measured\n\nStill needed:\n- Driver 3 has no measurement\n"));
    open(fixtures::room({fixtures::pulse(100)}));
    EXPECT_THAT(ok("next_step"), StartsWith("# Step 2 of 4: Global correction\n"));
}

// A crossover short of taps is a warning where its response strays 3 dB or more from the one it would have, as a sum's
// dip is, and a note where it strays less; the remedy names what the user can lengthen: its own taps, the FIR, or both.
TEST_F(ProjectReading, TheCheckGradesACrossoverShortOfTapsByWhatItDoesToItsResponse) {
    struct Case {
        std::size_t own_taps;
        const char* expected;
    };
    // A Linkwitz-Riley low-pass of order 4 at 100 Hz and β 8 needs 1999 taps: with 1199 it strays 1.6 dB from its
    // response with them, with 599 7.1 dB.
    const Case cases[] = {
        {1199, "- .info. Woofer: its FIR low-pass at 100 Hz is low for 1199 taps[^\n]*it needs at least 1999. More "
               "taps for the filter .set_crossover taps., or an IIR filter for this crossover[^\n]*\n"},
        {599, "- .warning. Woofer: its FIR low-pass at 100 Hz is low for 599 taps[^\n]*it needs at least 1999. More "
              "taps for the filter .set_crossover taps., or an IIR filter for this crossover[^\n]*\n"},
    };
    for (const Case& test : cases) {
        edit([&](Project& edited) {
            edited.n_taps = 8192;
            edited.speakers[0].lp = dsp::LP{{.type_index = dsp::CrossoverType::LinkwitzRiley,
                                             .freq = 100,
                                             .order = 4,
                                             .kaiser_beta = 8,
                                             .n_taps = test.own_taps}};
        });
        EXPECT_THAT(ok("check_project"), testing::ContainsRegex(test.expected)) << test.own_taps;
    }
    // A high-pass at 80 Hz and β 20 with its own 2048 taps in a FIR of 8192 needs 10371: a longer FIR alone would
    // leave it at 2048.
    edit([](Project& edited) {
        edited.n_taps = 8192;
        edited.speakers[0].has_hp_filter = true;
        edited.speakers[0].hp = dsp::HP{{.type_index = dsp::CrossoverType::LinkwitzRiley,
                                         .freq = 80,
                                         .order = 4,
                                         .kaiser_beta = 20,
                                         .n_taps = 2048}};
    });
    EXPECT_THAT(ok("check_project"),
                testing::ContainsRegex("- .warning. Woofer: its FIR high-pass at 80 Hz is low for 2048 taps[^\n]*it "
                                       "needs at least 10371. More taps for the filter .set_crossover taps, or 0 to "
                                       "follow the FIR. and a longer FIR .set_project fir_taps."));
}

// A sweep that a project keeps ending above what the interface plays at its present rate is named, in the user's
// language; at the top of what the interface plays, or at Auto, it is not.
TEST_F(ProjectReading, TheCheckNamesASweepEndAboveWhatTheInterfacePlays) {
    settings.audio_settings.sample_rate = 48000;
    const auto check_with_end = [&](double end_hz) {
        project.speakers[0].sweep_params.end_freq = end_hz;
        return ok("check_project");
    };
    for (const double end_hz : {0.0, 1000.0, 23600.0})
        EXPECT_THAT(check_with_end(end_hz), Not(HasSubstr("sweep"))) << end_hz;
    EXPECT_THAT(check_with_end(40000.0),
                HasSubstr("- [info] Woofer: its sweep ends at 40000 Hz, above the 23657 Hz that the interface can play "
                          "at its present rate of 48000 Hz: the next measurement ends there. Set the sweep's end "
                          "(set_measurement_settings sweep_end_hz), or raise the interface's rate. Docs: "
                          "korvel://docs/ir-management\n"));
    settings.audio_settings.sample_rate = 96000;
    EXPECT_THAT(ok("check_project"), Not(HasSubstr("sweep")));

    settings.audio_settings.sample_rate = 44100;
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_THAT(ok("check_project"),
                HasSubstr("Woofer\u00a0: son balayage finit à 40000 Hz, au-dessus des 21735 Hz que "
                          "l'interface peut jouer à sa fréquence actuelle de 44100 Hz"));
}

/// The words of a text that look like tool names (snake case) but name no tool of this build.
std::vector<std::string> unknown_tool_names(const std::string& text) {
    static const std::regex snake_case(R"([a-z][a-z0-9]*(_[a-z0-9]+)+)");
    std::vector<std::string> unknown;
    for (auto word = std::sregex_iterator(text.begin(), text.end(), snake_case); word != std::sregex_iterator();
         ++word) {
        if (!find_tool(word->str()))
            unknown.push_back(word->str());
    }
    return unknown;
}

/// The tools that the guide's current step proposes.
std::string step_tools(const std::string& guide) {
    static const std::regex tools_line("Tools for this step: ([^\n]*)");
    std::smatch found;
    return std::regex_search(guide, found, tools_line) ? found[1].str() : "";
}

TEST_F(ProjectReading, TheInstructionsAndTheGuideNameOnlyToolsThatExist) {
    const std::string instructions(server_info(negotiate_revision("2025-06-18"))["instructions"].string_or(""));
    EXPECT_THAT(instructions, HasSubstr("measure_soundcard_calibration"));
    EXPECT_THAT(unknown_tool_names(instructions), testing::IsEmpty());

    std::vector<std::string> guides{ok("next_step")};
    project.speakers[1].has_inverted_polarity = true;
    change_as_assistant("inverted");
    guides.push_back(ok("next_step"));
    edit([](Project& edited) { edited.speakers.push_back(project::new_driver(edited.n_speakers++)); });
    guides.push_back(ok("next_step"));
    open(fixtures::room({fixtures::pulse(100)}));
    guides.push_back(ok("next_step"));
    for (const std::string& guide : guides) {
        const std::string tools = step_tools(guide);
        EXPECT_THAT(tools, Not(testing::IsEmpty())) << guide;
        EXPECT_THAT(unknown_tool_names(tools), testing::IsEmpty()) << guide;
    }
}

/// What the IR Management windows do comes first, in driver order, then the send to a module, then the computations.
TEST_F(ProjectReading, TheStatusNamesWhatRunsInTheOrderOfItsPart) {
    EXPECT_THAT(ok("get_status"), EndsWith("allowed\n"));
    // Every entry is open: only the drivers' count.
    for (app::DriverIRWindow& window : windows.speaker_ir_windows)
        window.is_open = true;
    ir_sessions[0].measurement_confirmation_open = true;
    ir_sessions[1].scan.active = true;
    ir_sessions[1].scan.queue = {10, 20, 30};
    dsp3_upload.total = 2;
    project.need_update = true;
    // Called before the frame's commit takes the edit in.
    const ToolOutcome status = start("get_status");
    EXPECT_THAT(std::get<Reply>(status.value).value(),
                EndsWith("allowed\n"
                         "- Running: Woofer: a measurement waits for the user's go-ahead in the IR Management "
                         "window\n"
                         "- Running: Turntable scan of Driver 2: 3 angle(s) left\n"
                         "- Running: Sending the project to the DSP3\n"
                         "- Running: computing the drivers' filters and curves, asked for by an edit and about to "
                         "begin\n"));
}

/// What an IR Management window does is named from its state: the SPL calibration, or what waits for the user.
TEST_F(ProjectReading, TheStatusNamesWhatAnIrWindowDoesFromItsState) {
    windows.speaker_ir_windows[0].is_open = true;
    const std::pair<std::function<void(app::IrSession&)>, std::string_view> waits[] = {
        {[](app::IrSession& s) { s.deferred_import = app::DeferredImport{}; },
         "a weak response waits for the user to keep or discard it"},
        {[](app::IrSession& s) { s.pending_txt = app::PendingTxt{}; },
         "a text file waits for the user to give its sample rate"},
        {[](app::IrSession& s) { s.batch.axis_dialog_open = true; },
         "imported files wait for the user to choose their axis"},
    };
    for (const auto& [set, named] : waits) {
        ir_sessions[0] = {};
        set(ir_sessions[0]);
        EXPECT_THAT(ok("get_status"), EndsWith(sformat("- Running: Woofer: {} in the IR Management window\n", named)));
    }
    ir_sessions[0] = {};
    EXPECT_THAT(ok("get_status"), EndsWith("allowed\n"));
    // The SPL calibration panel that reads the input is work, not a question.
    ir_sessions[0].spl_panel.open_for_driver(std::nullopt, 0);
    ASSERT_TRUE(ir_sessions[0].spl_panel.start(parts.audio));
    EXPECT_THAT(ok("get_status"), EndsWith("- Running: SPL calibration of Woofer in the IR Management window\n"));
    ir_sessions[0].spl_panel.close();
}

} // namespace
} // namespace korvel::agent
