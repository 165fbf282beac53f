#include "agent/reading/reading_tools.h"

#include "agent/descriptions/project_description.h"
#include "agent/reading/guide.h"
#include "agent/reading/project_check.h"
#include "agent/reading/response.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/running.h"
#include "app/measurements/ir_session.h"
#include "app/state/app_state.h"
#include "app/state/window_state.h"
#include "engine/engine.h"
#include "project/settings/settings.h"

namespace korvel::agent {

DescribedProject ReadingToolsSlice::described() const {
    return {project, engine, session.project_path, commits.unsaved_changes};
}

namespace {

using Call = ToolCallOf<ReadingToolsSlice>;

/// What the open IR Management windows do, in driver order: a scan, a measurement, the SPL calibration, else the
/// question that waits for the user.
std::string window_work(const ReadingToolsSlice& slice) {
    std::string text;
    for (std::size_t i = 0; i < slice.project.drivers().size(); ++i) {
        const app::IrSession& session = slice.ir_sessions[i];
        if (i >= slice.windows.speaker_ir_windows.size() || !slice.windows.speaker_ir_windows[i].is_open)
            continue;
        const std::string label = driver_label(slice.project, i);
        const auto waits_for_the_user = [&](std::string_view what) {
            sformat_to(text, "- Running: {}: {} in the IR Management window\n", label, what);
        };
        switch (session.work()) {
        case app::IrSessionWork::None: break;
        case app::IrSessionWork::Scan:
            sformat_to(text, "- Running: Turntable scan of {}: {} angle(s) left\n", label, session.scan.queue.size());
            break;
        case app::IrSessionWork::Measurement: sformat_to(text, "- Running: Measuring {}\n", label); break;
        case app::IrSessionWork::SplCalibration:
            sformat_to(text, "- Running: SPL calibration of {} in the IR Management window\n", label);
            break;
        case app::IrSessionWork::WeakResponse:
            waits_for_the_user("a weak response waits for the user to keep or discard it");
            break;
        case app::IrSessionWork::MeasurementConfirmation:
            waits_for_the_user("a measurement waits for the user's go-ahead");
            break;
        case app::IrSessionWork::TextSampleRate:
            waits_for_the_user("a text file waits for the user to give its sample rate");
            break;
        case app::IrSessionWork::ImportAxis:
            waits_for_the_user("imported files wait for the user to choose their axis");
            break;
        }
    }
    return text;
}

std::string running_work(const ReadingToolsSlice& slice) {
    std::string text = window_work(slice);
    if (slice.dsp3_upload.running())
        text += "- Running: Sending the project to the DSP3\n";
    return text + running_computations(slice.project, slice.engine, slice.commits.curves_final());
}

ToolOutcome get_status(const Call& call) {
    const ReadingToolsSlice& slice = call.slice;
    return sformat("# Korvel status\n- Korvel {}\n- Project: {}\n- Drivers: {}\n- Changes by the assistant: {}\n{}",
                   project::app_version, describe_project_file(slice.session.project_path), slice.project.n_speakers,
                   slice.settings.assistant_allow_changes ? "allowed"
                                                          : "not allowed (Settings > AI Assistant in Korvel)",
                   running_work(slice));
}

ToolOutcome get_project(const Call& call) {
    return describe_project(call.slice.described());
}

ToolOutcome get_driver(const Call& call) {
    const Result<std::size_t> index = resolve_driver_param(call.slice.project, call.params);
    if (!index)
        return fail(index.error());
    return describe_driver(call.slice.project, call.slice.engine, *index);
}

ToolOutcome list_measurements(const Call& call) {
    const project::Project& project = call.slice.project;
    std::string text = "# Measurements\n";
    for (std::size_t i = 0; i < project.drivers().size(); ++i)
        sformat_to(text, "- {}. {}: {}\n", i + 1, driver_label(project, i),
                   describe_measurements(project.drivers()[i]));
    return text;
}

ToolOutcome check_project(const Call& call) {
    std::string lines;
    for (const Problem& problem :
         check_project_problems(call.slice.described(), call.slice.file, call.slice.settings.audio_settings))
        sformat_to(lines, "- [{}] {}\n", problem.severity == Problem::Severity::Warning ? "warning" : "info",
                   problem.text);
    return "# Project check\n" + (lines.empty() ? "No problem found.\n" : lines);
}

ToolOutcome next_step(const Call& call) {
    return next_step_guide(call.slice.described(), call.slice.file, call.slice.settings.audio_settings);
}

} // namespace

std::vector<ToolOf<ReadingToolsSlice>> reading_tools() {
    return {
        {.name = "get_status",
         .title = "Status",
         .hints = Hints::Read,
         .description = "Korvel's state: the project open, whether the assistant may change it, what runs",
         .handler = get_status},
        {.name = "get_project",
         .title = "Project",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "The project open in Korvel: file, mode, sample rate, FIR length (taps), each driver with its crossovers, corrections, IIR filters, gain, delay, polarity and measurements, and the global filters",
         .handler = get_project},
        {.name = "get_driver",
         .title = "Driver",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "Everything about one driver: crossover filters, FIR correction (magnitude and phase, ranges, Kaiser β, phase guard), IIR filters, Auto EQ, gain, delay, polarity, FIR length (taps) and final window, measurements and IR window",
         .fields = {{"driver", kind::any, "The driver: its number from 1 (as in Korvel), or its name",
                     Presence::Required}},
         .handler = get_driver},
        {.name = "list_measurements",
         .title = "Measurements",
         .hints = Hints::Read,
         .description = "The measurements of each driver: how many, on axis or not, the horizontal and vertical angles",
         .handler = list_measurements},
        {.name = "get_response",
         .title = "Response",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "A magnitude response in dB, a few points per octave: the total of all drivers, or one driver as measured, filtered, or its filters alone. Its heading says whether the levels are in dB SPL (measurements that Korvel captured with an SPL calibration on) or relative, to compare and not to read as SPL",
         .fields =
             {{"of", kind::string, R"("total" (all drivers summed, the default) or "driver")"},
              {"driver", kind::any, R"(With of = "driver": its number from 1, or its name)"},
              {"stage", kind::string,
               "For a driver: \"filtered\" (with its filters, gain and delay, the default), \"measured\" (before its filters) or \"filters\" (its FIR and IIR filters alone). The total is always filtered"},
              {"f_min", kind::number, "Lowest frequency, Hz (default 20)"},
              {"f_max", kind::number, "Highest frequency, Hz (default 20000)"},
              {"points_per_octave", kind::number, "Points per octave, 1 to 24 (default 6)"}},
         .handler = get_response},
        {.name = "check_project",
         .title = "Check the project",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "Checks the project and lists its problems, most serious first, each with what to do and the documentation page to read: clipping, drivers without measurements, phase corrections not applied, crossovers too low for the FIR length, dips or bumps of the summed response at the crossovers (polarity, delays), unsaved changes. Call it first",
         .handler = check_project},
        {.name = "next_step",
         .title = "Next step",
         .hints = Hints::Read,
         .waits = Waits::Results,
         .description =
             "Where the project stands and what to do next: the step of the path (measurements, crossovers, alignment, corrections and check, save and export), what is settled, what is missing, the ONE question to ask the user now, the tools of the step and the pages to read. Call it first, and after a change",
         .handler = next_step},
    };
}

} // namespace korvel::agent
