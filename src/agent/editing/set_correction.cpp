#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/editing/target_description.h"
#include "agent/tools/change.h"
#include "agent/tools/filter_params.h"
#include "app/drivers/driver_limits.h"
#include "app/filters/correction_fields.h"
#include "app/filters/correction_rules.h"
#include "app/filters/fir_fields.h"
#include "base/unicode.h"
#include "dsp/design/target_curve.h"
#include "engine/engine.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using dsp::COR;

/// A subject's correction as the call would leave it.
struct Correction {
    bool enabled = false;
    COR cor;
    std::size_t fir_taps = 0;
    std::string taps_note = {};
    /// The global FIR's other numbers, in the order of `global_fir_numbers`.
    std::vector<std::optional<double>> global_numbers = {};
};

/// Reads the numbers with these keys, each within the assistant's range, and applies them through the functions that
/// the correction's window calls too.
void read_numbers(ParamReader& read, COR& cor, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const app::CorrectionNumber& number = app::correction_number(key);
        if (const std::optional<double> value = read.number(key, number.tool_range, number.unit))
            number.apply(cor, *value);
    }
}

std::optional<dsp::CalculationOrder> param_calculation_order(ParamReader& read) {
    using enum dsp::Stage;
    constexpr std::pair<std::string_view, dsp::Stage> stages[] = {
        {"iir", Iir}, {"magnitude", Magnitude}, {"phase", Phase}};
    if (!read.given("calculation_order"))
        return std::nullopt;
    const std::span<const Json> names = read["calculation_order"].items();
    dsp::CalculationOrder order{};
    for (const auto& [name, stage] : stages) {
        const auto place = std::ranges::find_if(
            names, [&](const Json& given) { return given.string() && to_lower(trim(*given.string())) == name; });
        if (names.size() != order.size() || place == names.end())
            return read.refuse(fail(
                R"(calculation_order: the three of "iir", "magnitude" and "phase", each once, first calculated first.)"));
        order[static_cast<std::size_t>(place - names.begin())] = stage;
    }
    return order;
}

std::optional<bool> param_own_phase_target(ParamReader& read) {
    const std::optional<std::string> word = param_word(read, "phase_target");
    if (!word)
        return std::nullopt;
    if (is_one_of(*word, {"own", "its own", "decoupled"}))
        return true;
    if (is_one_of(*word, {"system", "coupled", "system's"}))
        return false;
    return read.refuse(fail("phase_target {}: system or own.", *word));
}

void read_magnitude_stage(ParamReader& read, COR& cor) {
    read_numbers(
        read, cor,
        {"f_min_hz", "f_max_hz", "strength_percent", "gain_db", "max_attenuation_db", "kaiser_beta", "causality"});
}

void read_phase_stage(ParamReader& read, COR& cor) {
    read_numbers(read, cor, {"phase_f_min_hz", "phase_f_max_hz", "phase_amount_percent"});
    assign_given(cor.phase_target_own, param_own_phase_target(read));
    read_numbers(read, cor, {"phase_kaiser_beta", "guard_tolerance_db"});
}

void read_correction(ParamReader& read, Correction& edit) {
    COR& cor = edit.cor;
    assign_given(edit.enabled, read.flag("enabled"));
    assign_given(cor.mag_enabled, read.flag("magnitude"));
    assign_given(cor.phase_enabled, read.flag("phase"));
    assign_given(cor.calculation_order, param_calculation_order(read));
    read_magnitude_stage(read, cor);
    read_phase_stage(read, cor);
    assign_given(cor.mag_n_taps, param_filter_taps(read, "magnitude_taps", edit.fir_taps, edit.taps_note));
    assign_given(cor.phase_n_taps, param_filter_taps(read, "phase_taps", edit.fir_taps, edit.taps_note));
    assign_given(cor.or_index, param_smoothing(read, "resolution_octave"));
    assign_given(cor.phase_or_index, param_smoothing(read, "phase_resolution_octave"));
    read_numbers(read, cor, {"phase_offset_deg"});
    if (const auto reference = param_reference_curve(read))
        app::set_reference_response(cor, *reference);
}

void read_global_settings(ParamReader& read, const project::Project& project, const project::Settings& settings,
                          Correction& edit) {
    for (const app::FirNumber& number : app::global_fir_numbers()) {
        if (number.key == "fir_offset_delay_ms") {
            assign_given(edit.cor.compensate_plot_delay, read.flag("compensate_plot_delay"));
            if (read.given(number.key))
                read.check(check_fir_offset_delays_shown(settings));
        }
        edit.global_numbers.push_back(
            param_row_number(read, number.key, number.tool_range(project), number.unit, number.whole));
    }
}

/// Applies them through the functions that the global correction's window calls, and returns what they changed.
project::Change apply_global_settings(project::Project& project, const Correction& edit) {
    const std::span<const app::FirNumber> numbers = app::global_fir_numbers();
    project::Change changed = project::Change::None;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (edit.global_numbers[i])
            changed |= numbers[i].apply(project, *edit.global_numbers[i]);
    }
    return changed;
}

Status check_no_global_settings(const ParamReader& read) {
    if (read.given("export_padding") || read.given("fir_offset_delay_ms") || read.given("final_window_beta"))
        return fail("A driver's export_padding, fir_offset_delay_ms and final_window_beta are set with set_driver.");
    if (read.given("compensate_plot_delay"))
        return fail(R"(compensate_plot_delay is the global correction's (driver: "global").)");
    return {};
}

Status check_bands(const COR& cor) {
    if (cor.f_min >= cor.f_max)
        return fail("The magnitude range would be empty ({:.0} to {:.0} Hz).", cor.f_min, cor.f_max);
    if (cor.phase_f_min >= cor.phase_f_max)
        return fail("The phase range would be empty ({:.0} to {:.0} Hz).", cor.phase_f_min, cor.phase_f_max);
    return {};
}

std::string phase_target_summary(const dsp::TargetCurveConfig& target) {
    if (dsp::target_is_neutral(target))
        return "flat: linear phase";
    return target.filters.empty() ? "its points" : describe_target_filters(target);
}

std::string describe_phase_reach(const project::Project& project, const engine::Engine& engine,
                                 app::FilterSubject subject) {
    const std::shared_ptr<const dsp::CorrectionStages> design = app::phase_correction_design(project, engine, subject);
    if (!design || design->phase.error_ranges.empty())
        return {};
    std::vector<std::string> regions;
    for (const dsp::PhaseErrorRange& region : design->phase.error_ranges)
        regions.push_back(sformat("{:.0}-{:.0} Hz, {:.0}° off, {:.1} ms of group delay asked around", region.f_start,
                                  region.f_end, region.max_error_deg, region.group_delay_s * 1000));
    return sformat("- Phase out of reach of its phase FIR (±{:.1} ms): {}\n", design->phase.latency_s * 1000,
                   join(regions, "; "));
}

std::string describe_global_fir(const project::Project& project, const project::Settings& settings) {
    const COR& cor = project.global_cor;
    std::string text = sformat(
        "- Global FIR: {} taps, export padding {} taps, final window β {:.1}, FIR delay compensated on the graphs: {}\n",
        project.global_fir_n_taps, cor.pad_taps, project.global_final_window_beta, yes_no(cor.compensate_plot_delay));
    if (settings.show_fir_manual_delay_compensation)
        sformat_to(text, "- FIR offset delay: {:.3} ms\n", cor.fir_comp_delay_ms);
    return text;
}

std::string describe_other_settings(const EditingToolsSlice& slice, app::FilterSubject subject) {
    const COR& cor = app::filter_chain(slice.project, subject).cor;
    std::string text = "\n## Correction's other settings\n";
    sformat_to(text, "- Magnitude: resolution {}, reference {}\n", resolution_words(cor.or_index),
               reference_words(cor));
    sformat_to(text, "- Phase: resolution {}, offset {:.1}°, target {} ({})\n", resolution_words(cor.phase_or_index),
               cor.phase_offset_deg, cor.phase_target_own ? "its own" : "the system's",
               phase_target_summary(app::target_config_mut(slice.project, app::phase_target(subject, cor))));
    text += describe_phase_reach(slice.project, slice.engine, subject);
    if (!subject.driver)
        text += describe_global_fir(slice.project, slice.settings);
    return text + describe_target(slice.project, app::magnitude_target(subject));
}

ToolOutcome set_correction(const EditingToolCall& call) {
    project::Project& project = call.slice.project;
    const Result<app::FilterSubject> subject = resolve_filter_owner(project, call.params, "corrections");
    if (!subject)
        return fail(subject.error());
    const app::FilterChain chain = app::filter_chain(project, *subject);
    Correction edit{chain.has_correction, chain.cor, app::fir_taps(project, *subject)};
    ParamReader read(call.params, wording::editing);
    if (read.gives_nothing_but({"driver"}))
        return fail("Nothing to change: give a setting of the correction (see the tool's description).");
    if (subject->driver)
        read.check(check_driver_fir_allowed(project.mode));
    read_correction(read, edit);
    if (subject->driver)
        read.check(check_no_global_settings(read));
    else
        read_global_settings(read, project, call.slice.settings, edit);
    read.check(check_bands(edit.cor));
    if (read.failed())
        return read.refusal();

    project::Change changed =
        app::set_filter_switch(project, app::correction_filters(*subject), edit.enabled) | project::Change::Filters;
    chain.cor = std::move(edit.cor);
    if (!subject->driver)
        changed |= apply_global_settings(project, edit);
    const ChangeText what =
        owned_change(subject_change_label(project, *subject), change_text("FIR correction", "correction FIR"));
    return finish_assistant_change(
        call.slice.change(), call.client, what, changed,
        subject_answer(
            project, *subject, [slice = call.slice, what, taps_note = edit.taps_note](app::FilterSubject now) {
                return sformat("Done: {}.{}\n\n{}{}", what.english, taps_note, describe_subject(slice.described(), now),
                               describe_other_settings(slice, now));
            }));
}

} // namespace

EditingTool set_correction_tool() {
    return {
        .name = "set_correction",
        .title = "Set a correction",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Change a driver's FIR correction, or the global one: on or off, magnitude and phase, their ranges, strength, gain, Kaiser β, their own lengths in taps (magnitude_taps, phase_taps: shorter than the FIR for less delay), phase guard, resolutions, calculation points, phase offset, reference; the global one's padding, final window, delay compensation. The target curve: set_target_curve. Undoable",
        .fields =
            {
                {"driver", kind::any, "The driver (number from 1, or name), or \"global\" for the global correction",
                 Presence::Required},
                {"enabled", kind::boolean, "The FIR correction on or off"},
                {"magnitude", kind::boolean, "Magnitude correction on or off"},
                {"phase", kind::boolean, "Phase correction on or off"},
                {"calculation_order", kind::array_of(kind::string),
                 "Calculation order of the IIR filters and the two corrections, as their windows show it: the three of \"iir\", \"magnitude\" and \"phase\", first calculated first, each from the response through those before it (default [\"iir\", \"magnitude\", \"phase\"]). An Auto EQ after a correction is generated on the response through it"},
                {"f_min_hz", kind::number, "Magnitude correction: lowest frequency, Hz"},
                {"f_max_hz", kind::number, "Magnitude correction: highest frequency, Hz"},
                {"strength_percent", kind::number, "Magnitude correction strength, %"},
                {"gain_db", kind::number, "Correction gain, dB"},
                {"max_attenuation_db", kind::number, "Largest boost or cut allowed, dB"},
                {"kaiser_beta", kind::number, "Magnitude correction's Kaiser β"},
                {"causality", kind::number, "Magnitude correction: 0 linear phase, 1 minimum phase"},
                {"magnitude_taps", kind::whole,
                 "Magnitude correction's own length in taps, 16 taps up to the FIR's taps (a driver's: set_project fir_taps; the global one's: set_project global_fir_taps): fewer taps, less resolution in the bass and, unless it is minimum phase (causality 1, the default), less delay. 0, or the FIR's taps or more: it follows the FIR's length (the default)"},
                {"phase_f_min_hz", kind::number, "Phase correction: lowest frequency, Hz"},
                {"phase_f_max_hz", kind::number, "Phase correction: highest frequency, Hz"},
                {"phase_amount_percent", kind::number, "Phase correction amount, %"},
                {"phase_kaiser_beta", kind::number, "Phase correction's Kaiser β"},
                {"phase_target", kind::string,
                 "Phase correction's target: \"system\" (the system's phase target, which every correction follows unless decoupled; flat = linear phase, the default) or \"own\" (its own, to decouple this driver from the others, e.g. an active cardioid's). Shape either with set_target_curve of \"phase\""},
                {"phase_taps", kind::whole,
                 "Phase correction's own length in taps, 16 taps up to the FIR's taps: fewer taps, less delay and less of the bass corrected. 0, or the FIR's taps or more: it follows the FIR's length (the default)"},
                {"guard_tolerance_db", kind::number,
                 "Phase guard: the largest magnitude change the phase correction may cause, dB (0.1 to 15)"},
                {"resolution_octave", kind::string,
                 "Magnitude resolution: \"1/48\", \"1/24\", \"1/12\", \"1/6\" or \"1/3\" octave"},
                {"phase_resolution_octave", kind::string,
                 "Phase resolution: \"1/48\", \"1/24\", \"1/12\", \"1/6\" or \"1/3\" octave"},
                {"phase_offset_deg", kind::number, "Phase offset added to the corrected phase, degrees (-180 to 180)"},
                {"reference", kind::string,
                 "Magnitude reference: on_axis, listening_window (±30° H / ±10° V), predicted_in_room (CTA-2034-A) or predicted_in_room_revised (PIR-R, the CTA-2034 room study's 0.1 LW + 0.9 SP); off-axis measurements needed, else on-axis"},
                {"export_padding", kind::whole,
                 "Global only: zeros appended to the exported global FIR, taps (Hypex FIR IN: FIR + padding = 4500)"},
                {"compensate_plot_delay", kind::boolean, "Global only: shift the graphs to compensate the FIR's delay"},
                {"fir_offset_delay_ms", kind::number,
                 "Global only: FIR compensation delay, ms (-100 to 100); only when Settings > General shows the manual FIR delay compensation"},
                {"final_window_beta", kind::number,
                 "Global only: Kaiser β of the global FIR's final window (0 to 50; 0: none)"},
            },
        .handler = set_correction};
}

} // namespace korvel::agent
