#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "app/commit.h"
#include "app/drivers/driver_edits.h"
#include "app/drivers/kept_tuning.h"
#include "app/filters/auto_eq_rules.h"
#include "engine/engine.h"

namespace korvel::agent {
namespace {

Status check_response_to_equalize(const project::Project& project, const engine::Engine& engine,
                                  app::FilterSubject subject) {
    if (subject.driver) {
        const project::OffAxisMeasurement* selected = project.speakers[*subject.driver].selected();
        if (!selected || selected->rebuilt_ir.empty())
            return fail("{} has no measurement.", subject_label(project, subject));
    } else if (engine.totals().tot_spk_raw_ir.empty()) {
        return fail("This response is not computed yet: is there a measurement?");
    }
    return {};
}

ToolOutcome start_auto_eq_tool(const EditingToolCall& call) {
    const project::Project& project = call.slice.project;
    const Result<app::FilterSubject> subject = resolve_filter_owner(project, call.params, "Auto EQ");
    if (!subject)
        return fail(subject.error());
    const ChangeText what = owned_change(subject_change_label(project, *subject), same_change_text("Auto EQ"));
    const std::uint64_t uid = subject->driver ? project.speakers[*subject->driver].uid : 0;
    return once_computed(
        call.slice.change(),
        [slice = call.slice, client = call.client, subject = *subject, uid, what]() -> ToolOutcome {
            app::FilterSubject now = subject;
            if (subject.driver) {
                const Result<std::size_t> found = find_driver_again(slice.project, uid);
                if (!found)
                    return fail(found.error());
                now.driver = *found;
            }
            if (const Status ready = check_response_to_equalize(slice.project, slice.engine, now); !ready)
                return fail(ready.error());
            const app::FilterChain chain = app::filter_chain(slice.project, now);
            chain.iir_filter_tab = project::auto_eq_tab;
            chain.auto_eq.enabled = true;
            chain.manual.enabled = true; // This is the switch of the whole IIR stage.
            const project::Change changed =
                project::Change::Filters | request_auto_eq(slice.project, slice.toasts, now, {.regenerate_now = true});
            return follow_change(slice.change(), client, now, changed, what);
        });
}

ToolOutcome run_auto_tuning(const EditingToolCall& call, const ChangeText& what, app::Tuner tune) {
    // Some settings change what the tuner measures without asking for a recompute themselves.
    return once_computed(call.slice.change(), [slice = call.slice, client = call.client, what, tune]() -> ToolOutcome {
        const PhraseResult<app::Tuned> tuned = tune(slice.project);
        if (!tuned)
            return fail(tuned.error().en);
        return follow_assistant_change(
            slice.change(), client, what, tuned->changed, [slice, summary = tuned->report.en]() -> Reply {
                return sformat("Done: {}\n\n{}", summary, describe_project(slice.described()));
            });
    });
}

ToolOutcome auto_align(const EditingToolCall& call) {
    return run_auto_tuning(call, change_text("Auto-align of the delays", "Alignement des retards"),
                           app::align_driver_delays);
}

ToolOutcome auto_level(const EditingToolCall& call) {
    return run_auto_tuning(call, change_text("Auto-level of the gains", "Niveaux auto"), app::level_driver_gains);
}

} // namespace

EditingTool auto_eq_tool() {
    return {
        .name = "auto_eq",
        .title = "Auto EQ",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Generates a driver's Auto EQ (or the global one) toward its target curve, and applies it instead of the manual IIR filters. A high- or low-pass of the target set inside the driver's passband (a crossover) goes in as the target has it, the peaks and shelves fitted around it; one the driver already follows stays out. Takes a few seconds. Undoable",
        .fields =
            {
                {"driver", kind::any, "The driver (number from 1, or name), or \"global\"", Presence::Required},
            },
        .handler = start_auto_eq_tool};
}

EditingTool auto_align_tool() {
    return {.name = "auto_align",
            .title = "Auto-align the delays",
            .hints = Hints::Change,
            .gate = Gate::AllowChanges,
            .description =
                "Auto-align: sets the drivers' delays so that their phases match at the crossovers. Undoable",
            .handler = auto_align};
}

EditingTool auto_level_tool() {
    return {.name = "auto_level",
            .title = "Auto-level the gains",
            .hints = Hints::Change,
            .gate = Gate::AllowChanges,
            .description =
                "Auto-level: sets the drivers' gains so that the summed response is as flat as possible. Undoable",
            .handler = auto_level};
}

} // namespace korvel::agent
