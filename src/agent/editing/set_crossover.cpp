#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/link_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/filter_params.h"
#include "app/filters/crossover_fields.h"
#include "app/filters/crossover_resolution.h"
#include "app/filters/crossover_rules.h"
#include "app/filters/subject.h"
#include "dsp/design/crossover_fir.h"
#include "engine/engine.h"
#include "project/linking.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace korvel::agent {
namespace {

using dsp::CrossoverType;

Result<CrossoverType> parse_crossover_type(std::string_view name) {
    const std::string wanted = squeezed(name);
    if (is_one_of(wanted, {"linkwitz", "lr"}))
        return CrossoverType::LinkwitzRiley;
    if (wanted == "bw")
        return CrossoverType::Butterworth;
    std::vector<std::string_view> names;
    for (std::uint64_t index = 0; CrossoverType{index} <= CrossoverType::Bessel; ++index) {
        if (squeezed(names.emplace_back(dsp::crossover_type_name(CrossoverType{index}))) == wanted)
            return CrossoverType{index};
    }
    return fail("Unknown type {}: {}.", name, join(names, ", "));
}

/// What a call gave, all of it checked; the numbers in the order of `crossover_numbers`.
struct CrossoverEdit {
    std::optional<bool> enabled;
    std::optional<CrossoverType> type;
    std::vector<std::optional<double>> numbers;
    std::optional<std::size_t> taps;
    std::string taps_note;

    bool empty() const {
        return !enabled && !type && !taps &&
               std::ranges::none_of(numbers, [](const std::optional<double>& number) { return number.has_value(); });
    }
};

CrossoverEdit read_crossover_edit(ParamReader& read, const project::Project& project, project::CrossoverSlot slot) {
    CrossoverEdit edit{.enabled = read.flag("enabled")};
    if (const std::optional<std::string> type = read.text("type"))
        edit.type = read.take(parse_crossover_type(*type));
    for (const app::CrossoverNumber& number : app::crossover_numbers())
        edit.numbers.push_back(
            param_row_number(read, number.key, number.tool_range(project, slot), number.unit, number.whole));
    edit.taps = param_filter_taps(read, "taps", app::fir_taps(project, {slot.driver}), edit.taps_note);
    return edit;
}

/// Applies through the functions that the crossover's window calls.
project::Change apply_crossover_edit(project::Project& project, project::CrossoverSlot slot,
                                     const CrossoverEdit& edit) {
    project::Change changed =
        edit.enabled ? app::set_filter_switch(project, app::crossover_filters(slot), *edit.enabled) : project::Change{};
    if (edit.type)
        changed |= app::set_crossover_type(project, slot, *edit.type);
    const std::span<const app::CrossoverNumber> numbers = app::crossover_numbers();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (edit.numbers[i])
            changed |= numbers[i].apply(project, slot, *edit.numbers[i]);
    }
    if (edit.taps)
        changed |= app::set_crossover_taps(project, slot, *edit.taps);
    // As its window does when it shows it, an odd Linkwitz-Riley order read from a file is mended too.
    return changed |
           project::filters_if(app::even_out_crossover_order(project.speakers[slot.driver].crossover(slot.side)));
}

/// The number that the call gave for a row of `crossover_numbers`.
const std::optional<double>& given_number(const CrossoverEdit& edit, std::string_view key) {
    const std::span<const app::CrossoverNumber> numbers = app::crossover_numbers();
    const auto row = std::ranges::find(numbers, key, &app::CrossoverNumber::key);
    return edit.numbers[static_cast<std::size_t>(row - numbers.begin())];
}

/// What the answer says of the linked filters that took the edit, each with what it took; nothing when none did.
std::string following_note(const project::Project& project, project::CrossoverSlot slot,
                           std::span<const project::FollowingFilter> following) {
    if (following.empty())
        return {};
    const auto took = [&](const project::FollowingFilter& filter) {
        std::vector<std::string_view> settings;
        std::ranges::transform(filter.settings, std::back_inserter(settings), link_setting_name);
        return sformat("{} takes its {}", crossover_link_member_label(project, filter.slot), join(settings, ", "));
    };
    if (following.size() == 1)
        return sformat(" (a filter linked with it{}, follows: {})",
                       following.front().slot.side == slot.side ? "" : ", the other side of the crossover",
                       took(following.front()));
    std::vector<std::string> each;
    std::ranges::transform(following, std::back_inserter(each), took);
    return sformat(" (filters linked with it follow: {})", join(each, "; "));
}

/// What the answer says when the order given is not the one kept: a Linkwitz-Riley's odd order is raised.
std::string raised_order_note(const project::Project& project, project::CrossoverSlot slot, const CrossoverEdit& edit) {
    const std::optional<double>& given = given_number(edit, "order");
    const std::uint32_t kept = project.speakers[slot.driver].crossover(slot.side).order;
    if (!given || *given == static_cast<double>(kept))
        return {};
    return sformat(" The order is {}, not {}: a Linkwitz-Riley's order is even.", kept, *given);
}

/// What the answer says when the Kaiser β given shapes nothing at the filter's causality.
std::string idle_beta_note(const project::Project& project, project::CrossoverSlot slot, const CrossoverEdit& edit) {
    if (!given_number(edit, "kaiser_beta") || app::kaiser_beta_acts(project, slot))
        return {};
    return sformat(
        " Its Kaiser β is kept, but has no effect at causality {:.2}: the Kaiser window shapes linear-phase and "
        "Brickwall crossovers; at this causality the filter is its prototype's own response. It acts again at "
        "causality 0 (set_crossover causality).",
        project.speakers[slot.driver].crossover(slot.side).causality);
}

/// What the answer says when the crossover has too few taps for its frequency: its slope falls far above its cutoff.
std::string resolution_note(const project::Project& project, project::CrossoverSlot slot) {
    const app::CrossoverResolution resolution = app::crossover_resolution(project, slot);
    if (!project.speakers[slot.driver].has_crossover(slot.side) || resolution.enough())
        return {};
    std::string remedy = "No FIR of this project can be that long: use an IIR filter for this crossover.";
    switch (app::more_taps(project, resolution)) {
    case app::MoreTaps::Own:
        remedy = sformat("Give it {} taps or more (set_crossover taps), or use an IIR filter for this crossover.",
                         resolution.least_taps);
        break;
    case app::MoreTaps::Fir:
        remedy = sformat("Lengthen the FIR to {} taps or more, or use an IIR filter for this crossover.",
                         resolution.least_taps);
        break;
    case app::MoreTaps::OwnAndFir:
        remedy = sformat("Give it and the FIR {} taps or more (set_crossover taps, or 0 to follow the FIR; "
                         "set_project fir_taps), or use an IIR filter for this crossover.",
                         resolution.least_taps);
        break;
    case app::MoreTaps::Neither: break;
    }
    return sformat(" Its slope cannot be steep: at {:.0} Hz it needs at least {} taps at {} Hz, and has {} "
                   "(resolution {:.0} Hz). {}",
                   project.speakers[slot.driver].crossover(slot.side).freq, resolution.least_taps,
                   project.sample_rate(), resolution.taps, resolution.resolution_hz, remedy);
}

ToolOutcome set_crossover(const EditingToolCall& call) {
    project::Project& project = call.slice.project;
    const Result<std::size_t> index = resolve_crossover_driver(project, call.params);
    if (!index)
        return fail(index.error());
    ParamReader read(call.params, wording::editing);
    const std::optional<project::CrossoverSide> side = parse_side(param_word(read, "side").value_or(""));
    if (!side)
        return fail(R"(Say which filter: side "low_pass" or "high_pass".)");

    const project::CrossoverSlot slot{*index, *side};
    const CrossoverEdit edit = read_crossover_edit(read, project, slot);
    if (edit.type.value_or(project.speakers[*index].crossover(*side).type_index) == CrossoverType::Brickwall)
        read.refuse_unused({"order"}, "a Brickwall has no order: its slope is set by the Kaiser β.");
    if (read.failed())
        return read.refusal();
    if (edit.empty())
        return fail("Nothing to change: give enabled, type, freq_hz, order, kaiser_beta, causality or taps.");

    const project::Change changed = apply_crossover_edit(project, slot, edit);
    // Spread here rather than at the frame's commit, so that the answer says which linked filters took the edit.
    const std::string following = following_note(project, slot, project::spread_crossover_edit(project, slot));
    const std::string notes = edit.taps_note + raised_order_note(project, slot, edit) +
                              idle_beta_note(project, slot, edit) + resolution_note(project, slot);
    const ChangeText what = owned_change(driver_change_label(project, *index),
                                         *side == project::CrossoverSide::Lp ? change_text("low-pass", "passe-bas")
                                                                             : change_text("high-pass", "passe-haut"));
    return finish_assistant_change(
        call.slice.change(), call.client, what, changed,
        driver_answer(project, *index, [slice = call.slice, what, following, notes](std::size_t now) {
            return sformat("Done: {}{}.{}\n\n{}", what.english, following, notes,
                           describe_driver(slice.project, slice.engine, now));
        }));
}

} // namespace

EditingTool set_crossover_tool() {
    return {
        .name = "set_crossover",
        .title = "Set a crossover",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Change a driver's FIR crossover filter (low-pass or high-pass): on or off, type, frequency, order, Kaiser β, causality, its own length in taps (taps: shorter than the driver's FIR for a gentler slope and less delay). A filter linked with it takes the settings that their link shares (link_crossover), and the answer names each that did. Undoable",
        .fields =
            {
                {"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required},
                {"side", kind::string, "\"low_pass\" or \"high_pass\"", Presence::Required},
                {"enabled", kind::boolean, "On or off"},
                {"type", kind::string, "Brickwall, Linkwitz-Riley, Butterworth or Bessel"},
                {"freq_hz", kind::number, "Cutoff frequency, Hz"},
                {"order", kind::whole, "Order (1 to 10; Linkwitz-Riley even); not for Brickwall"},
                {"kaiser_beta", kind::number,
                 "The filter's Kaiser β (see korvel://docs/kaiser-window): it shapes a Brickwall, and the other types at causality 0 only; above 0 they are their prototype's own response, and the β is kept for causality 0"},
                {"causality", kind::number, "0 linear phase, 1 minimum phase, between: mixed"},
                {"taps", kind::whole,
                 "The filter's own length in taps, 16 taps up to the driver's FIR length in taps (set_project fir_taps): fewer taps, a gentler slope and less delay, zeros filling the FIR after it. 0, or the FIR's taps or more: it follows the FIR's length (the default)"},
            },
        .handler = set_crossover};
}

} // namespace korvel::agent
