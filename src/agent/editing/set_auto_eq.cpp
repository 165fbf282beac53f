#include "agent/descriptions/filter_words.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/filter_params.h"
#include "app/filters/auto_eq_fields.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/correction_rules.h"
#include "engine/engine.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using Params = dsp::AutoEqParams;

constexpr std::pair<std::string_view, bool Params::*> switches[] = {
    {"shelves", &Params::use_shelves},
    {"low_shelf", &Params::enable_low_shelf},
    {"high_shelf", &Params::enable_high_shelf},
    {"asym_low_shelf", &Params::enable_asym_low_shelf},
    {"asym_high_shelf", &Params::enable_asym_high_shelf},
    {"auto_generate", &Params::auto_generate},
};

/// What a call gave, all of it checked one by one; the numbers in the order of `auto_eq_numbers`.
struct AutoEqEdit {
    std::vector<std::optional<double>> numbers;
    std::optional<std::size_t> resolution;
    std::optional<app::ReferenceResponse> reference;
    std::vector<std::optional<bool>> switches;
    std::optional<bool> room_modes;

    /// A number as the call would leave it: given, else the current one.
    double resulting(const Params& before, std::string_view key) const {
        const std::span<const app::AutoEqNumber> rows = app::auto_eq_numbers();
        const auto row = std::ranges::find(rows, key, &app::AutoEqNumber::key);
        return numbers[std::size_t(row - rows.begin())].value_or(row->value(before));
    }
};

/// The modal filters are the global Auto EQ's, and only a room calibration's.
AutoEqEdit read_auto_eq_edit(ParamReader& read, std::size_t most_filters, bool room_modes_apply) {
    AutoEqEdit edit;
    for (const app::AutoEqNumber& number : app::auto_eq_numbers())
        edit.numbers.push_back(
            param_row_number(read, number.key, number.tool_range(most_filters), number.unit, number.whole));
    edit.resolution = param_smoothing(read, "resolution_octave");
    edit.reference = param_reference_curve(read);
    for (const auto& [key, member] : switches)
        edit.switches.push_back(read.flag(key));
    edit.room_modes = read.flag("room_modes");
    if (edit.room_modes.value_or(false) && !room_modes_apply)
        read.check(fail("room_modes is the global Auto EQ's, in Room Calibration: it corrects the room's modes "
                        "(get_room_analysis lists them)."));
    return edit;
}

Status check_ranges(const Params& before, const AutoEqEdit& edit) {
    const auto value = [&](std::string_view key) { return edit.resulting(before, key); };
    // The pairs that the card pushes apart are refused here when they would have to be pushed.
    for (const auto& [low, high, ends, unit] :
         {std::tuple{"q_min", "q_max", app::auto_eq_q_ends, ""},
          std::tuple{"freq_min_hz", "freq_max_hz", app::auto_eq_frequency_ends, " Hz"},
          std::tuple{"loss_min_hz", "loss_max_hz", app::auto_eq_frequency_ends, " Hz"}}) {
        if (!ends.hold(value(low), value(high)))
            return fail(ends.refusal(low, value(low), high, value(high), unit));
    }
    return {};
}

/// Applies through the functions that the Auto EQ's card calls; the Q limits, checked apart, push nothing.
Params apply_auto_eq_edit(Params params, const AutoEqEdit& edit) {
    const std::span<const app::AutoEqNumber> numbers = app::auto_eq_numbers();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (edit.numbers[i])
            numbers[i].apply(params, *edit.numbers[i]);
    }
    assign_given(params.resolution_idx, edit.resolution);
    if (edit.reference)
        app::set_reference_response(params, *edit.reference);
    for (std::size_t i = 0; i < std::size(switches); ++i)
        assign_given(params.*switches[i].second, edit.switches[i]);
    assign_given(params.room_modes, edit.room_modes);
    return params;
}

std::string describe_auto_eq(const dsp::AutoEqFilters& auto_eq, bool room_modes_apply) {
    const Params& params = auto_eq.params;
    std::string text = sformat("- Filters: {} at most, {:.0}–{:.0} Hz, gain {:+.1} to {:+.1} dB, Q {:.2} to {:.2}\n",
                               params.max_filters, params.freq_min, params.freq_max, params.gain_min, params.gain_max,
                               params.q_min, params.q_max);
    sformat_to(text, "- Shelves: {} (low {}, high {}, asymmetric low {}, asymmetric high {})\n",
               on_off(params.use_shelves), on_off(params.enable_low_shelf), on_off(params.enable_high_shelf),
               on_off(params.enable_asym_low_shelf), on_off(params.enable_asym_high_shelf));
    sformat_to(
        text,
        "- Judged on {:.0}–{:.0} Hz at {} resolution, reference {}; target offset {:+.1} dB, boost cap {:.1} dB, "
        "flatness tolerance {:.1} dB\n",
        params.loss_min_f, params.loss_max_f, resolution_words(params.resolution_idx), reference_words(params),
        params.gain_offset, params.eq_boost_cap, params.flatness_tolerance_db);
    sformat_to(text, "- Search: {} evaluations at most, ftol_rel {:e}\n", params.max_evals, params.ftol_rel);
    sformat_to(text, "- Auto-generate: {}\n", on_off(params.auto_generate));
    if (room_modes_apply)
        sformat_to(text, "- Room modes: {}\n",
                   params.room_modes ? "on (each mode's filter has the mode's own Q, which Q Max does not bound)"
                                     : "off");
    return text + sformat("- Filters now: {} ({} locked, {} for room modes)\n", auto_eq.filters.size(),
                          std::ranges::count_if(auto_eq.filters, &dsp::IIRFilter::locked),
                          std::ranges::count_if(auto_eq.filters, &dsp::IIRFilter::modal));
}

ToolOutcome set_auto_eq(const EditingToolCall& call) {
    project::Project& project = call.slice.project;
    const Result<app::FilterSubject> subject = resolve_filter_owner(project, call.params, "Auto EQ");
    if (!subject)
        return fail(subject.error());
    dsp::AutoEqFilters& auto_eq = app::filter_chain(project, *subject).auto_eq;
    const Params before = auto_eq.params;
    const bool room_modes_apply = !subject->driver && project.is_room_calibration();
    ParamReader read(call.params, wording::editing);
    const AutoEqEdit edit =
        read_auto_eq_edit(read, app::max_filters_cap(auto_eq.filters, list_biquad_limit(project)), room_modes_apply);
    read.check(check_ranges(before, edit));
    if (read.failed())
        return read.refusal();
    const Params params = apply_auto_eq_edit(before, edit);
    if (params == before)
        return fail("Nothing to change: give a parameter with a new value (see the tool's description).");

    auto_eq.params = params;
    project::Change changed = project::Change::Filters;
    if (params.room_modes != before.room_modes)
        changed |= app::room_modes_switched();
    changed |= request_auto_eq(
        call.slice.project, call.slice.toasts, *subject,
        {.regenerate_now = params.auto_generate && !before.auto_generate, .regenerate_after_settling = true});
    const ChangeText what = owned_change(subject_change_label(project, *subject),
                                         change_text("Auto EQ parameters", "paramètres de l'Auto EQ"));
    const std::string_view next_step = params.auto_generate
                                           ? "The Auto EQ generates on its own: its new filters land in a few "
                                             "seconds (read them with get_driver or get_project)."
                                           : "Generate the filters with auto_eq.";
    const auto answer = [slice = call.slice, what, next_step, room_modes_apply](app::FilterSubject now) {
        return sformat("Done: {0}. {1}\n\n## {0}\n{2}", what.english, next_step,
                       describe_auto_eq(app::filter_chain(slice.project, now).auto_eq, room_modes_apply));
    };
    Follow change = follow_assistant_change(call.slice.change(), call.client, what, changed,
                                            subject_answer(project, *subject, answer));
    // The room-mode filters come with the room's analysis, which is computed in the background: the commit that takes
    // the switch asks for them, and the reply waits for them to land.
    return held_while([&engine = call.slice.engine] { return engine.auto_eq().modal_filters_waiting; },
                      std::move(change));
}

} // namespace

EditingTool set_auto_eq_tool() {
    return {
        .name = "set_auto_eq",
        .title = "Set Auto EQ's parameters",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Change an Auto EQ's parameters (a driver's or the global one): filter count, gain, Q and frequency ranges, the range judged, shelves, resolution, reference, tolerances, search, auto-generate. Then generate with auto_eq (or it generates on its own with auto_generate). Undoable",
        .fields =
            {
                {"driver", kind::any, "The driver (number from 1, or name), or \"global\"", Presence::Required},
                {"max_filters", kind::whole,
                 "Filters at most, locked ones included, 1 to 30 (Hypex: 15 biquads in all)"},
                {"gain_min_db", kind::number, "Lowest filter gain, dB (-20 to 0)"},
                {"gain_max_db", kind::number, "Highest filter gain, dB (0 to 20)"},
                {"q_min", kind::number, "Lowest Q (0.1 to 20)"},
                {"q_max", kind::number, "Highest Q (0.1 to 20)"},
                {"freq_min_hz", kind::number, "Filters placed from this frequency, Hz (10 to 22000)"},
                {"freq_max_hz", kind::number, "Filters placed up to this frequency, Hz (10 to 22000)"},
                {"loss_min_hz", kind::number, "The response is judged from this frequency, Hz (10 to 22000)"},
                {"loss_max_hz", kind::number, "The response is judged up to this frequency, Hz (10 to 22000)"},
                {"max_evals", kind::whole, "Search: evaluations at most (10 to 100000, default 800)"},
                {"ftol_rel", kind::number, "Search: relative tolerance to stop (1e-12 to 0.1, default 1e-5)"},
                {"resolution_octave", kind::string,
                 "Resolution: \"1/48\", \"1/24\", \"1/12\", \"1/6\" or \"1/3\" octave"},
                {"flatness_tolerance_db", kind::number,
                 "Flatness tolerance, dB, the whole window (0.1 to 20; 2 = ±1 dB)"},
                {"eq_boost_cap_db", kind::number, "Largest boost the EQ aims for, dB (0 to 20)"},
                {"gain_offset_db", kind::number, "Offset of the target, dB (-20 to 20)"},
                {"reference", kind::string,
                 "Response equalized: on_axis, listening_window, predicted_in_room (CTA-2034-A) or predicted_in_room_revised (PIR-R, the CTA-2034 room study's 0.1 LW + 0.9 SP)"},
                {"shelves", kind::boolean, "Shelves used at all"},
                {"low_shelf", kind::boolean, "A low shelf allowed"},
                {"high_shelf", kind::boolean, "A high shelf allowed"},
                {"asym_low_shelf", kind::boolean, "An asymmetric low shelf (Linkwitz transform) allowed"},
                {"asym_high_shelf", kind::boolean, "An asymmetric high shelf allowed"},
                {"auto_generate", kind::boolean, "Generate again on its own after every change (on: generates now)"},
                {"room_modes", kind::boolean,
                 "Room Calibration, global Auto EQ: each room mode that rings longer than the room above its modes (the T20 of 250 Hz to 1 kHz, by 25 % at least; at most 20 dB under the strongest mode) gets a locked filter bringing its decay down to it, the other filters designed around them (modal equalization)"},
            },
        .handler = set_auto_eq};
}

} // namespace korvel::agent
