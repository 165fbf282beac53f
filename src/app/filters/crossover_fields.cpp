#include "app/filters/crossover_fields.h"

#include "app/filters/crossover_rules.h"
#include "app/filters/field_table.h"
#include "app/filters/subject.h"
#include "app/filters/tap_limits.h"
#include "base/numeric.h"

#include <algorithm>
#include <cstdint>

namespace korvel::app {
namespace {

using project::Change;
using project::CrossoverSlot;
using project::Project;

/// The assistant takes any order and raises an odd Linkwitz-Riley's; the window offers the type's orders only.
constexpr ValueRange assistant_order_range{1, 10};

dsp::CrossoverSettings& crossover_of(Project& project, CrossoverSlot slot) {
    return project.speakers.at(slot.driver).crossover(slot.side);
}

ValueRange cutoff_range_of(const Project& project, CrossoverSlot) {
    return cutoff_range(project.sample_rate() / 2.0);
}

ValueRange window_order_range(const Project& project, CrossoverSlot slot) {
    return crossover_order_range(project.speakers.at(slot.driver).crossover(slot.side).type_index);
}

Change set_cutoff(Project& project, CrossoverSlot slot, double freq_hz) {
    crossover_of(project, slot).freq = freq_hz;
    return Change::Filters;
}

Change set_order(Project& project, CrossoverSlot slot, double order) {
    dsp::CrossoverSettings& crossover = crossover_of(project, slot);
    crossover.order = round_to<std::uint32_t>(order);
    even_out_crossover_order(crossover);
    return Change::Filters;
}

/// The design windows a Brickwall's sinc and the other types' linear-phase taps; their causal part it takes from the
/// prototype's own magnitude, unwindowed.
bool windowed(dsp::CrossoverType type, double causality) {
    return type == dsp::CrossoverType::Brickwall || !(causality > 0.0);
}

Change set_kaiser_beta(Project& project, CrossoverSlot slot, double beta) {
    crossover_of(project, slot).kaiser_beta = beta;
    return Change::Filters;
}

Change set_causality(Project& project, CrossoverSlot slot, double causality) {
    crossover_of(project, slot).causality = causality;
    return Change::Filters;
}

constexpr CrossoverNumber rows[] = {
    {"freq_hz", " Hz", cutoff_range_of, cutoff_range_of,
     [](const dsp::CrossoverSettings& crossover) { return crossover.freq; }, set_cutoff},
    {"order", "", window_order_range, fixed_range<assistant_order_range>,
     [](const dsp::CrossoverSettings& crossover) { return double(crossover.order); }, set_order, true},
    {"kaiser_beta", "", fixed_range<crossover_kaiser_beta_range>, fixed_range<crossover_kaiser_beta_range>,
     [](const dsp::CrossoverSettings& crossover) { return crossover.kaiser_beta; }, set_kaiser_beta},
    {"causality", "", fixed_range<causality_range>, fixed_range<causality_range>,
     [](const dsp::CrossoverSettings& crossover) { return crossover.causality; }, set_causality},
};

} // namespace

std::span<const CrossoverNumber> crossover_numbers() {
    return rows;
}

const CrossoverNumber& crossover_number(std::string_view key) {
    return field_row(crossover_numbers(), key);
}

Change set_crossover_type(Project& project, CrossoverSlot slot, dsp::CrossoverType type) {
    dsp::CrossoverSettings& crossover = crossover_of(project, slot);
    crossover.type_index = type;
    even_out_crossover_order(crossover);
    return Change::Filters;
}

Change set_crossover_taps(Project& project, CrossoverSlot slot, std::size_t taps) {
    const std::size_t chain_taps = fir_taps(project, {slot.driver});
    crossover_of(project, slot).n_taps = stored_own_taps(taps, chain_taps);
    return Change::Filters;
}

bool kaiser_beta_acts(const Project& project, CrossoverSlot slot) {
    const dsp::CrossoverSettings& own = project.speakers.at(slot.driver).crossover(slot.side);
    if (windowed(own.type_index, own.causality))
        return true;
    const project::CrossoverLink* link = project::find_crossover_link(project, slot);
    if (!link || !link->shares(project::LinkSetting::KaiserBeta))
        return false;
    // What the link shares is this filter's, or becomes it once the edit has spread.
    const bool same_type = link->shares(project::LinkSetting::Slope);
    const bool same_causality = link->shares(project::LinkSetting::Causality);
    return std::ranges::any_of(project::linked_crossover_filters(project, slot), [&](CrossoverSlot linked) {
        const dsp::CrossoverSettings& other = project.speakers[linked.driver].crossover(linked.side);
        return windowed(same_type ? own.type_index : other.type_index,
                        same_causality ? own.causality : other.causality);
    });
}

} // namespace korvel::app
