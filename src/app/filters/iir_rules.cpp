#include "app/filters/iir_rules.h"

#include "io/hfd/settings.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {

using dsp::FilterType;
using dsp::IIRFilter;
using dsp::PassType;

namespace {

constexpr std::uint32_t max_bessel_order = 24;

/// A filter that becomes a PEQ or a shelf with less gain than this is given one that can be seen.
constexpr double negligible_gain_db = 0.1;
constexpr double starting_gain_db = 6.0;

std::uint32_t nearest_order(FilterType type, std::uint32_t order, std::uint32_t lowest, std::uint32_t highest) {
    order = std::clamp(order, lowest, highest);
    return type == FilterType::LinkwitzRiley ? order + order % 2 : order;
}

} // namespace

BiquadBudget biquad_limit(const project::Project& project, FilterSubject subject) {
    return subject.driver && project.amplifier() ? BiquadBudget(io::hfd_max_biquads) : std::nullopt;
}

std::size_t biquads_used(const IIRFilter& filter) {
    return filter.enabled ? dsp::iir_filter_section_count(filter) : 0;
}

std::size_t biquads_used(std::span<const IIRFilter> filters) {
    std::size_t used = 0;
    for (const IIRFilter& filter : filters)
        used += biquads_used(filter);
    return used;
}

BiquadBudget biquads_left_for(const IIRFilter& filter, std::size_t used, BiquadBudget limit) {
    if (!limit)
        return std::nullopt;
    return saturating_sub(*limit, saturating_sub(used, biquads_used(filter)));
}

bool type_fits_budget(const IIRFilter& filter, FilterType type, BiquadBudget remaining) {
    return !remaining || dsp::iir_filter_section_count({.filter_type = type, .order = filter.order}) <= *remaining;
}

OrderLimits order_limits(FilterType type, BiquadBudget remaining) {
    const bool linkwitz_riley = type == FilterType::LinkwitzRiley;
    const bool bessel = type == FilterType::Bessel;
    // An amplifier's configuration cannot hold a first-order Bessel.
    const std::uint32_t lowest = linkwitz_riley || (bessel && remaining) ? 2 : 1;
    const std::uint32_t highest = bessel ? max_bessel_order : project::max_filter_order;
    if (!remaining)
        return {lowest, highest, highest};
    const std::size_t within_budget = linkwitz_riley ? *remaining / 2 * 2 : *remaining * 2;
    return {lowest, std::clamp(saturate_cast<std::uint32_t>(within_budget), lowest, highest), highest};
}

void set_filter_order(IIRFilter& filter, std::uint32_t order, BiquadBudget remaining) {
    const OrderLimits limits = order_limits(filter.filter_type, remaining);
    filter.order = nearest_order(filter.filter_type, order, limits.lowest, limits.affordable);
}

void set_filter_type(IIRFilter& filter, FilterType type, BiquadBudget remaining) {
    if (type == filter.filter_type)
        return;
    filter.filter_type = type;
    if (dsp::is_pass(type)) {
        mend_pass_type(filter);
        set_filter_order(filter, filter.order, remaining);
    } else {
        filter.pass_type = dsp::is_asym_shelf(type) ? PassType::LowPass : PassType::Peak;
    }
    if (has_gain(type) && std::abs(filter.gain_db) < negligible_gain_db)
        filter.gain_db = starting_gain_db;
}

bool mend_pass_type(IIRFilter& filter) {
    const PassType before = filter.pass_type;
    if (has_gain(filter.filter_type))
        filter.pass_type = PassType::Peak;
    else if ((dsp::is_pass(filter.filter_type) || dsp::is_asym_shelf(filter.filter_type)) &&
             before > PassType::HighPass)
        filter.pass_type = PassType::LowPass;
    return filter.pass_type != before;
}

bool mend_order(IIRFilter& filter, BiquadBudget remaining) {
    if (!dsp::is_pass(filter.filter_type))
        return false;
    const OrderLimits limits = order_limits(filter.filter_type, remaining);
    const std::uint32_t before = filter.order;
    filter.order = nearest_order(filter.filter_type, before, limits.lowest, limits.highest);
    return filter.order != before;
}

ValueRange peq_width_range(dsp::QConvention convention) {
    if (convention == dsp::QConvention::Cookbook)
        return iir_q_range;
    return convention == dsp::QConvention::Octaves ? ValueRange{0.01, 10} : ValueRange{0.05, 60};
}

void set_filter_gain(IIRFilter& filter, double gain_db, dsp::QConvention convention) {
    const bool width_depends_on_gain = convention == dsp::QConvention::Peak || convention == dsp::QConvention::Classic;
    if (filter.filter_type == FilterType::Peq && width_depends_on_gain)
        filter.q =
            dsp::peq_q_from_convention(convention, dsp::convert_peq_q(convention, filter.q, filter.gain_db), gain_db);
    filter.gain_db = gain_db;
}

void add_iir_filter(const FilterChain& chain) {
    chain.selected_filters().push_back(default_iir_filter);
    chain.auto_eq.enabled |= chain.uses_auto_eq();
}

bool is_sorted_by_frequency(std::span<const IIRFilter> filters) {
    return std::ranges::is_sorted(filters, total_less, &IIRFilter::freq);
}

void sort_by_frequency(std::vector<IIRFilter>& filters) {
    total_sort(filters, &IIRFilter::freq);
}

void clear_unlocked_filters(std::vector<IIRFilter>& filters) {
    std::erase_if(filters, [](const IIRFilter& filter) { return !filter.locked; });
}

} // namespace korvel::app
