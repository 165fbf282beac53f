#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/editing/target_description.h"
#include "agent/editing/target_params.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/filter_params.h"
#include "agent/tools/overwrite.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/iir_filter_fields.h"
#include "base/files.h"
#include "dsp/design/target_curve.h"
#include "dsp/design/target_curve_file.h"
#include "engine/engine.h"
#include "project/limits.h"

#include <array>

namespace korvel::agent {
namespace {

using app::TargetCurveKind;
using app::TargetCurveWindowKind;
using dsp::TargetCurveConfig;
using std::filesystem::path;

/// One filter of a target; each type takes some of the values, and refuses the others.
constexpr Field target_filter_fields[] = {
    {"type", kind::string,
     "butterworth, linkwitz_riley, bessel, peq, low_shelf, high_shelf, asym_low_shelf, asym_high_shelf; a phase "
     "target's: the passes, allpass1, allpass2"},
    {"freq_hz", kind::number, "Frequency, Hz"},
    {"gain_db", kind::number, "Gain, dB (PEQ, shelves)"},
    {"q", kind::number, "Q, the Audio EQ Cookbook's (PEQ, shelves, allpass2; an asymmetric shelf's zeros)"},
    {"freq2_hz", kind::number, "Asymmetric shelves: the poles' frequency, Hz"},
    {"q2", kind::number, "Asymmetric shelves: the poles' Q"},
    {"order", kind::whole, "Order (the passes)"},
    {"pass", kind::string, "high_pass or low_pass (the passes of a magnitude target)"},
    {"enabled", kind::boolean, "On or off"},
};
constexpr Record target_filter{"TargetFilter", target_filter_fields};

/// What a call gave in order to change a target.
struct TargetEdit {
    std::optional<std::string> preset;
    std::optional<dsp::Curve> points;
    std::optional<std::vector<dsp::IIRFilter>> filters;
    std::optional<dsp::TargetCurveFile> imported;
};

Result<TargetCurveWindowKind> resolve_target(const project::Project& project, const Json& params) {
    ParamReader read(params, wording::editing);
    const std::string of = param_word(read, "of").value_or("");
    const bool phase = is_one_of(of, {"phase", "phase_target"});
    const bool auto_eq = is_one_of(of, {"auto_eq", "autoeq", "auto"});
    if (phase && param_is_word(read, "driver", "system"))
        return TargetCurveWindowKind{TargetCurveKind::SystemPhase};
    if (!phase && !auto_eq && !is_one_of(of, {"correction", "fir_correction", "fir"})) {
        read.take(resolve_driver_or_global(project, params));
        read.refuse(fail(R"(Say which target: of "correction" (the FIR correction's), "auto_eq" or "phase".)"));
    }
    const auto subject = read.take(resolve_filter_owner(project, params, phase ? "phase targets" : "target curves"));
    if (subject && subject->driver && !auto_eq)
        read.check(check_driver_fir_allowed(project.mode));
    if (read.failed())
        return read.refusal();
    if (phase)
        return app::own_phase_target(*subject);
    return auto_eq ? app::auto_eq_target(*subject) : app::magnitude_target(*subject);
}

Reply write_target(const path& file, const TargetCurveConfig& config, bool phase) {
    const auto format = phase ? dsp::format_phase_target_body : dsp::format_target_curve_body;
    if (const Status written = write_file_atomically(file, format(config.points, config.filters)); !written)
        return fail("{} could not be written: {}", file, written.error());
    return sformat("Exported {} points (two columns: frequency Hz, gain dB){}: {}", config.points.size(),
                   config.filters.empty() ? "" : sformat(" and {} filter(s) (#filter lines)", config.filters.size()),
                   file);
}

ToolOutcome export_target(const EditingToolCall& call, const ParamReader& read, TargetCurveWindowKind target,
                          path file) {
    if (read.given("preset") || read.given("points") || read.given("import_path") || read.given("filters"))
        return fail("Export in a call of its own (export_path alone), after the change.");
    if (!file.has_extension())
        file += ".txt";
    if (std::error_code error; file.has_parent_path() && !std::filesystem::is_directory(file.parent_path(), error))
        return fail("The folder of {} does not exist.", file);
    return ask_before_replacing(
        file,
        phrase("{} wants to export a target curve over an existing file:",
               "{} veut exporter une courbe cible en remplaçant un fichier existant\u00a0:", call.client),
        [file, config = app::target_config_mut(call.slice.project, target),
         phase = app::is_phase(app::target_role(target.kind))]() -> ToolOutcome {
            return write_target(file, config, phase);
        });
}

Result<dsp::TargetCurveFile> read_target_file(const path& file) {
    const Result<std::string> text = read_text_file(file, project::max_curve_file_bytes);
    if (!text)
        return fail("{} could not be read: {}", file, text.error());
    auto parsed = dsp::parse_target_curve_file(*text);
    if (!parsed)
        return fail("{} has {} point(s) Korvel can read: a target needs at least 2, one per line, frequency (Hz) then "
                    "gain (dB).",
                    file, parsed.error().count);
    return std::move(*parsed);
}

Status check_target_edit(const TargetEdit& edit, app::TargetRole role) {
    const int sources_of_points = edit.preset.has_value() + edit.points.has_value() + edit.imported.has_value();
    if (sources_of_points > 1 || (sources_of_points == 0 && !edit.filters))
        return fail(
            "Give one of: preset (flat or harman), points, import_path; and/or filters; or export_path to save it.");
    if (edit.preset == "harman" && app::is_phase(role))
        return fail("preset harman is a magnitude's: a phase target takes flat.");
    if (edit.preset && !is_one_of(*edit.preset, {"flat", "harman"}))
        return fail("preset {}: flat or harman.", *edit.preset);
    return {};
}

TargetEdit read_target_edit(ParamReader& read, const project::Project& project, app::TargetRole role) {
    TargetEdit edit;
    edit.preset = param_word(read, "preset");
    if (read.given("points"))
        edit.points = read.take(parse_target_points(read["points"], role));
    if (read.given("filters"))
        edit.filters = read.take(parse_target_filters(read["filters"], role, project));
    if (const std::optional<path> file = read.path("import_path", PathKind::File)) {
        if (edit.filters)
            read.refuse(fail("import_path brings the file's filters: give filters in a call of their own."));
        else
            edit.imported = read.take(read_target_file(*file));
    }
    read.check(check_target_edit(edit, role));
    return edit;
}

/// Returns a word for each change.
std::vector<ChangeText> apply_target_edit(TargetCurveConfig& config, const TargetEdit& edit) {
    std::vector<ChangeText> changes;
    if (edit.preset) {
        edit.preset == "flat" ? dsp::set_flat_target_points(config) : dsp::set_harman_target_points(config);
        changes.push_back(*edit.preset == "flat" ? change_text("flat", "plate") : same_change_text(*edit.preset));
    }
    if (edit.points) {
        config.points = *edit.points;
        changes.push_back(change_text("custom points", "points personnalisés"));
    }
    if (edit.imported) {
        config.points = edit.imported->points;
        if (!edit.imported->filters.empty())
            config.filters = edit.imported->filters;
        changes.push_back(change_text("imported", "importée"));
    }
    if (edit.filters) {
        config.filters = *edit.filters;
        changes.push_back(config.filters.empty() ? change_text("no filter", "aucun filtre")
                                                 : change_text("{} filter(s)", "{} filtre(s)", config.filters.size()));
    }
    return changes;
}

ToolOutcome change_target(const EditingToolCall& call, ParamReader& read, TargetCurveWindowKind target) {
    project::Project& project = call.slice.project;
    const app::TargetRole role = app::target_role(target.kind);
    const TargetEdit edit = read_target_edit(read, project, role);
    if (read.failed())
        return read.refusal();
    const std::vector<ChangeText> changes = apply_target_edit(app::target_config_mut(project, target), edit);
    project::Change changed = project::Change::Filters;
    if (role == app::TargetRole::AutoEq)
        changed |= request_auto_eq(call.slice.project, call.slice.toasts, app::target_subject(target),
                                   {.regenerate_after_settling = true});
    const ChangeText what = join_changes(std::array{target_change_label(project, target), join_changes(changes)}, " ");
    const auto answer = [slice = call.slice, what, kind = target.kind](app::FilterSubject now) {
        const TargetCurveWindowKind found{kind, now.driver.value_or(0)};
        return sformat("Done: {}.\n\n{}", what.english, describe_target(slice.project, found));
    };
    return finish_assistant_change(call.slice.change(), call.client, what, changed,
                                   subject_answer(project, app::target_subject(target), answer));
}

ToolOutcome set_target_curve(const EditingToolCall& call) {
    ParamReader read(call.params, wording::editing);
    // Only a real export goes without permission: with a blank path the call is a change.
    const std::optional<path> export_path = read.path("export_path", PathKind::File);
    if (!export_path)
        read.check(ensure_changes_allowed(call.slice.settings));
    const std::optional<TargetCurveWindowKind> target = read.take(resolve_target(call.slice.project, call.params));
    if (read.failed())
        return read.refusal();
    return export_path ? export_target(call, read, *target, *export_path) : change_target(call, read, *target);
}

} // namespace

EditingTool set_target_curve_tool() {
    return {
        .name = "set_target_curve",
        .title = "Set a target curve",
        .hints = Hints::Change,
        .description =
            "Set a target curve, a FIR correction's or an Auto EQ's (a driver's or the global one): flat, Harman, custom points, or read from a text file, and its filters (a high-pass or low-pass the target follows, to keep a driver's natural roll-off rather than fill it; PEQs, shelves); or export it to a text file. Undoable",
        .fields =
            {
                {"driver", kind::any,
                 "The driver (number from 1, or name), or \"global\" (the only one in Room Calibration); with of \"phase\", \"system\" for the system's phase target",
                 Presence::Required},
                {"of", kind::string,
                 "Whose target: \"correction\" (the FIR correction's magnitude target), \"auto_eq\", or \"phase\": a phase target, the phase the phase correction brings the response to (points in degrees; filters passes and all-passes, each ending at 0° at the top, a pass without a side; an LR at each crossover gives the phase its drivers sum to). driver \"system\": the system's, which every phase correction follows unless decoupled (flat by default: linear phase); a driver or \"global\": its own, followed once decoupled with set_correction phase_target \"own\"",
                 Presence::Required},
                {"preset", kind::string, "\"flat\" (0 dB, 20 Hz–20 kHz) or \"harman\" (the Harman in-room curve)"},
                {"points", kind::array_of(kind::array_of(kind::number)),
                 "Custom points, [[frequency Hz, gain dB], ...]: at least 2, 1–21000 Hz, -20 to +20 dB; the curve is interpolated between them (log frequency)"},
                {"import_path", kind::string,
                 "Read the target from a text file (~/ for home): a point per line, frequency Hz then gain dB, apart by a tab, spaces or a comma; # comments; its #filter lines replace the target's filters when it has some"},
                {"filters", kind::array_of(kind::record(target_filter)),
                 "Filters added to the curve of the points, replacing the target's ([] removes them; the points stay): a high-pass or low-pass the target follows, set on a driver's natural roll-off so that the correction or the Auto EQ keeps the roll-off instead of filling it; PEQs and shelves. Each {\"type\": butterworth, linkwitz_riley, bessel (with \"pass\": high_pass or low_pass, \"order\"), peq, low_shelf, high_shelf (with \"gain_db\", \"q\"), asym_low_shelf, asym_high_shelf (\"q\", \"freq2_hz\", \"q2\"); \"freq_hz\"; \"enabled\"}. They only shape the target: nothing goes into the driver's filters"},
                {"export_path", kind::string,
                 "Export the target to this text file instead (.txt; nothing else in the call): its points, its filters on #filter lines. Overwriting a file waits for the user's yes"},
            },
        .handler = set_target_curve};
}

} // namespace korvel::agent
