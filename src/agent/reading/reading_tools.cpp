#include "agent/reading/reading_tools.h"

#include "acoustics/solve/solve_store.h"
#include "agent/descriptions/project_description.h"
#include "agent/reading/guide.h"
#include "agent/reading/project_check.h"
#include "agent/reading/response.h"
#include "agent/tools/driver_lookup.h"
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

/// The computations under way, each of which will change what a curve, a table or an export reads.
std::string running_computations(const engine::Engine& engine) {
    std::string text;
    if (acoustics::enclosure_solves_under_way())
        text += "- Running: a boundary-element solve of an enclosure (the curves that it radiates change when it "
                "lands)\n";
    if (const std::optional<engine::RebuildProgress> rebuild = engine.rebuild_progress())
        sformat_to(text, "- Running: rebuilding the measurements ({} of {} done)\n", rebuild->done, rebuild->total);
    if (engine.recompute_busy())
        text += "- Running: computing the drivers' filters and curves\n";
    if (engine.offaxis_in_flight())
        text += "- Running: the off-axis responses and the directivity curves\n";
    if (!engine.auto_eq.running.empty() || !engine.auto_eq.pending.empty())
        sformat_to(text, "- Running: {} Auto EQ run(s), {} waiting\n", engine.auto_eq.running.size(),
                   engine.auto_eq.pending.size());
    if (engine.auto_eq.modal_filters_waiting)
        text += "- Running: the room modes' filters, waiting for the curves\n";
    return text;
}

std::string running_work(const ReadingToolsSlice& slice) {
    std::string text = running_computations(slice.engine);
    for (std::size_t i = 0; i < slice.project.drivers().size(); ++i) {
        const app::IrSession& session = slice.ir_sessions[i];
        if (!slice.windows.speaker_ir_windows.at(i).is_open || session.idle())
            continue;
        const std::string label = driver_label(slice.project, i);
        text += session.capture.measuring()
                    ? sformat("- Running: Measuring {}\n", label)
                    : sformat("- Running: {}: waiting for the user in the IR Management window\n", label);
    }
    return text;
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
         .description =
             "The project open in Korvel: file, mode, sample rate, FIR length (taps), each driver with its crossovers, corrections, IIR filters, gain, delay, polarity and measurements, and the global filters",
         .handler = get_project},
        {.name = "get_driver",
         .title = "Driver",
         .hints = Hints::Read,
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
         .description =
             "A magnitude response in dB, a few points per octave: the total of all drivers, or one driver as measured, filtered, or its filters alone. Levels are relative: compare them, don't read them as SPL",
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
         .description =
             "Checks the project and lists its problems, most serious first, each with what to do and the documentation page to read: clipping, drivers without measurements, phase corrections not applied, crossovers too low for the FIR length, dips or bumps of the summed response at the crossovers (polarity, delays), unsaved changes. Call it first",
         .handler = check_project},
        {.name = "next_step",
         .title = "Next step",
         .hints = Hints::Read,
         .description =
             "Where the project stands and what to do next: the step of the path (measurements, crossovers, alignment, corrections and check, save and export), what is settled, what is missing, the ONE question to ask the user now, the tools of the step and the pages to read. Call it first, and after a change",
         .handler = next_step},
    };
}

} // namespace korvel::agent
