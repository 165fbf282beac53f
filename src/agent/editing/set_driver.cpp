#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/filter_params.h"
#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_fields.h"
#include "app/drivers/driver_limits.h"
#include "app/filters/fir_fields.h"
#include "app/names.h"
#include "base/unicode.h"
#include "engine/engine.h"

#include <utility>

namespace korvel::agent {
namespace {

constexpr std::size_t max_notes_characters = 1000;

/// What a call gave, all of it checked.
struct DriverEdit {
    std::optional<bool> enabled;
    std::optional<double> gain_db;
    std::optional<double> delay_ms;
    std::optional<bool> inverted;
    std::optional<double> final_window_beta;
    std::optional<std::string> name;
    std::optional<std::string> notes;
    std::optional<double> fir_offset_delay_ms;
    std::optional<std::size_t> export_padding;
};

std::optional<std::string> param_notes(ParamReader& read) {
    const std::string* notes = read["notes"].string();
    if (!notes)
        return std::nullopt;
    if (const std::size_t count = code_point_count(*notes); count > max_notes_characters)
        return read.refuse(fail("notes: {} characters at most (got {}).", max_notes_characters, count));
    return *notes;
}

/// A number of the driver, within the assistant's range.
std::optional<double> param_driver_number(ParamReader& read, const project::Project& project, std::string_view key) {
    const app::DriverNumber& number = app::driver_number(key);
    return read.number(number.key, number.tool_range(project), number.unit);
}

std::optional<double> param_fir_offset_delay(ParamReader& read, const project::Project& project,
                                             const project::Settings& settings) {
    const std::optional<double> delay_ms = param_driver_number(read, project, "fir_offset_delay_ms");
    if (delay_ms && read.check(check_fir_offset_delays_shown(settings)))
        read.check(check_driver_fir_allowed(project.mode));
    return delay_ms;
}

std::optional<std::size_t> param_export_padding(ParamReader& read, const project::Project& project, std::size_t index) {
    if (!read.number("export_padding") || !read.check(check_driver_fir_allowed(project.mode)))
        return std::nullopt;
    if (!project.use_indiv_taps)
        return read.refuse(fail("The drivers share one FIR length and padding: change it with set_project "
                                "(export_padding), or turn on per-driver lengths (set_project per_driver_taps)."));
    return param_count(read, "export_padding", app::fir_tap_limits(project, app::FirOwner::of_driver(index)).padding(),
                       " taps");
}

DriverEdit read_driver_edit(ParamReader& read, const project::Project& project, const project::Settings& settings,
                            std::size_t index) {
    return {.enabled = read.flag("enabled"),
            .gain_db = param_driver_number(read, project, "gain_db"),
            .delay_ms = param_driver_number(read, project, "delay_ms"),
            .inverted = read.flag("inverted"),
            .final_window_beta = param_driver_number(read, project, "final_window_beta"),
            .name = read.name("name"),
            .notes = param_notes(read),
            .fir_offset_delay_ms = param_fir_offset_delay(read, project, settings),
            .export_padding = param_export_padding(read, project, index)};
}

/// What a driver's edit did: a text for each change, and what the curves must be computed again for.
struct DriverEditDone {
    std::vector<ChangeText> changes;
    project::Change changed = project::Change::None;
};

/// The numbers go through the functions that the side panel calls, by which a gain or a delay set by hand ends the
/// automatic tuning that would take it back at once. The name and the notes change no curve.
DriverEditDone apply_driver_edit(project::Project& project, std::size_t index, const DriverEdit& edit) {
    project::Driver& driver = project.speakers[index];
    DriverEditDone done;
    std::vector<ChangeText>& changes = done.changes;
    if (edit.enabled) {
        done.changed |= app::set_driver_enabled(driver, *edit.enabled);
        changes.push_back(driver.enabled ? change_text("on", "activé") : change_text("off", "désactivé"));
    }
    if (edit.gain_db) {
        const bool auto_level = project.auto_level;
        done.changed |= app::driver_number("gain_db").apply(project, index, *edit.gain_db);
        changes.push_back(change_text("gain {:+.1} dB", "gain {:+.1}\u00a0dB", driver.gain));
        if (auto_level && !project.auto_level)
            changes.push_back(change_text("auto-level of the gains off", "niveaux auto désactivés"));
    }
    if (edit.delay_ms) {
        const bool auto_align = project.auto_align_delays;
        done.changed |= app::driver_number("delay_ms").apply(project, index, *edit.delay_ms);
        changes.push_back(change_text("delay {:.3} ms", "retard {:.3}\u00a0ms", driver.time_delay_ms));
        if (auto_align && !project.auto_align_delays)
            changes.push_back(change_text("auto-align of the delays off", "alignement des retards désactivé"));
    }
    if (edit.inverted) {
        done.changed |= app::set_polarity_inverted(driver, *edit.inverted);
        changes.push_back(*edit.inverted ? change_text("polarity inverted", "polarité inversée")
                                         : change_text("polarity normal", "polarité normale"));
    }
    if (edit.final_window_beta) {
        done.changed |= app::driver_number("final_window_beta").apply(project, index, *edit.final_window_beta);
        changes.push_back(change_text("final window β {:.1}", "fenêtre finale β {:.1}", driver.final_window_beta));
    }
    if (edit.name) {
        driver.file_name = edit.name->empty() ? std::nullopt : edit.name;
        changes.push_back(driver.file_name ? change_text("renamed {}", "renommé {}", app::shown_name(*edit.name))
                                           : change_text("default name", "nom par défaut"));
    }
    if (edit.notes) {
        driver.measurement_notes = *edit.notes;
        changes.push_back(change_text("notes", "notes"));
    }
    if (edit.fir_offset_delay_ms) {
        done.changed |= app::driver_number("fir_offset_delay_ms").apply(project, index, *edit.fir_offset_delay_ms);
        changes.push_back(change_text("FIR offset delay {:.2} ms", "retard de compensation FIR {:.2}\u00a0ms",
                                      driver.fir_comp_delay_ms));
    }
    if (edit.export_padding) {
        done.changed |= app::set_export_padding(project, app::FirOwner::of_driver(index), *edit.export_padding);
        changes.push_back(change_text("FIR {} taps, export padding {} taps",
                                      "FIR {} taps, remplissage d'export {} taps", driver.n_taps, driver.pad_taps));
    }
    return done;
}

std::string describe_other_settings(const project::Project& project, const project::Settings& settings,
                                    const project::Driver& driver) {
    std::string text = "\n## Other settings\n";
    if (project.use_indiv_taps)
        sformat_to(text, "- Export padding: {} taps\n", driver.pad_taps);
    if (settings.show_fir_manual_delay_compensation)
        sformat_to(text, "- FIR offset delay: {:.2} ms\n", driver.fir_comp_delay_ms);
    return text + sformat("- Notes: {}\n", driver.measurement_notes.empty() ? "none" : driver.measurement_notes);
}

ToolOutcome set_driver(const EditingToolCall& call) {
    project::Project& project = call.slice.project;
    const Result<std::size_t> index = resolve_driver_param(project, call.params);
    if (!index)
        return fail(index.error());
    ParamReader read(call.params, wording::editing);
    const DriverEdit edit = read_driver_edit(read, project, call.slice.settings, *index);
    if (read.failed())
        return read.refusal();

    const ChangeText label = driver_change_label(project, *index);
    const DriverEditDone done = apply_driver_edit(project, *index, edit);
    if (done.changes.empty())
        return fail("Nothing to change: give enabled, gain_db, delay_ms, inverted, final_window_beta, name, notes, "
                    "fir_offset_delay_ms or export_padding.");
    const ChangeText what = owned_change(label, join_changes(done.changes));
    return finish_assistant_change(
        call.slice.change(), call.client, what, done.changed,
        driver_answer(project, *index, [slice = call.slice, what](std::size_t now) {
            return sformat("Done: {}.\n\n{}{}", what.english, describe_driver(slice.project, slice.engine, now),
                           describe_other_settings(slice.project, slice.settings, slice.project.speakers[now]));
        }));
}

} // namespace

EditingTool set_driver_tool() {
    return {
        .name = "set_driver",
        .title = "Set a driver",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Change a driver (a measurement position in Room Calibration): on or off, gain, delay (Hypex: 19.2 ms at most), polarity, final window, name, notes, FIR offset delay, export padding. Its FIR length in taps: set_project fir_taps. Undoable",
        .fields =
            {
                {"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required},
                {"enabled", kind::boolean, "On or off"},
                {"gain_db", kind::number, "Gain, dB (-60 to 30)"},
                {"delay_ms", kind::number, "Delay, ms (0 to 1000)"},
                {"inverted", kind::boolean, "Inverted polarity"},
                {"final_window_beta", kind::number,
                 "Kaiser β of the final window on the driver's combined FIR (0: none, the default)"},
                {"name", kind::string, "Rename the driver (empty: back to \"Driver n\")"},
                {"notes", kind::string, "The driver's notes (hardware, setup), 1000 characters at most; replaces them"},
                {"fir_offset_delay_ms", kind::number,
                 "FIR offset delay, ms (-1000 to 1000): shifts the driver's FIR chain; only when Settings > General shows the manual FIR delay compensation. Not in Hypex FIR IN"},
                {"export_padding", kind::whole,
                 "With per-driver lengths: zeros appended to this driver's exported FIR, taps (Hypex FIR OUT: FIR + padding = 1500). Its FIR length: set_project fir_taps"},
            },
        .handler = set_driver};
}

} // namespace korvel::agent
