#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/filter_params.h"
#include "app/filters/crossover_rules.h"
#include "app/korvel_app.h"
#include "dsp/design/crossover_fir.h"

namespace korvel::agent {
namespace {

using dsp::CrossoverType;

constexpr app::ValueRange order_range{1, 10};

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

void read_crossover(ParamReader& read, dsp::CrossoverSettings& crossover, double nyquist_hz) {
    if (const std::optional<std::string> type = read.text("type"))
        assign_given(crossover.type_index, read.take(parse_crossover_type(*type)));
    assign_given(crossover.freq, read.number("freq_hz", app::cutoff_range(nyquist_hz), " Hz"));
    assign_given(crossover.order, param_rounded(read, "order", order_range));
    app::even_out_crossover_order(crossover);
    assign_given(crossover.kaiser_beta, read.number("kaiser_beta", app::crossover_kaiser_beta_range));
    assign_given(crossover.causality, read.number("causality", app::causality_range));
}

ToolOutcome set_crossover(const ToolCall& call) {
    project::Project& project = call.app.project;
    const Result<std::size_t> index = resolve_crossover_driver(project, call.params);
    if (!index)
        return fail(index.error());
    ParamReader read(call.params, wording::editing);
    const std::optional<project::CrossoverSide> side = parse_side(param_word(read, "side").value_or(""));
    if (!side)
        return fail(R"(Say which filter: side "low_pass" or "high_pass".)");

    project::Driver& driver = project.speakers[*index];
    dsp::CrossoverSettings crossover = driver.crossover(*side);
    std::string taps_note;
    const std::optional<bool> enabled = read.flag("enabled");
    read_crossover(read, crossover, project.sample_rate() / 2.0);
    assign_given(crossover.n_taps, param_filter_taps(read, "taps", app::fir_taps(project, {*index}), taps_note));
    if (read.failed())
        return read.refusal();

    assign_given(driver.has_crossover(*side), enabled);
    driver.crossover(*side) = crossover;
    const ChangeText what = owned_change(driver_change_label(project, *index),
                                         *side == project::CrossoverSide::Lp ? change_text("low-pass", "passe-bas")
                                                                             : change_text("high-pass", "passe-haut"));
    return finish_assistant_change(call, what, [&] {
        return sformat("Done: {} (a filter linked with it, the other side of the crossover, follows).{}\n\n{}",
                       what.english, taps_note, describe_driver(call.app, *index));
    });
}

} // namespace

Tool set_crossover_tool() {
    return {
        .name = "set_crossover",
        .title = "Set a crossover",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Change a driver's FIR crossover filter (low-pass or high-pass): on or off, type, frequency, order, Kaiser β, causality, its own length in taps (taps: shorter than the driver's FIR for a gentler slope and less delay). A filter linked to the other side of the crossover follows. Undoable",
        .fields =
            {
                {"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required},
                {"side", kind::string, "\"low_pass\" or \"high_pass\"", Presence::Required},
                {"enabled", kind::boolean, "On or off"},
                {"type", kind::string, "Brickwall, Linkwitz-Riley, Butterworth or Bessel"},
                {"freq_hz", kind::number, "Cutoff frequency, Hz"},
                {"order", kind::number, "Order (1 to 10; Linkwitz-Riley even); not for Brickwall"},
                {"kaiser_beta", kind::number, "The filter's Kaiser β (see korvel://docs/kaiser-window)"},
                {"causality", kind::number, "0 linear phase, 1 minimum phase, between: mixed"},
                {"taps", kind::number,
                 "The filter's own length in taps, 16 taps up to the driver's FIR length in taps (set_project fir_taps): fewer taps, a gentler slope and less delay, zeros filling the FIR after it. 0, or the FIR's taps or more: it follows the FIR's length (the default)"},
            },
        .handler = set_crossover};
}

} // namespace korvel::agent
