#include "app/filters/iir_filter_fields.h"

#include "app/filters/field_table.h"
#include "base/numeric.h"
#include "project/limits.h"

#include <cstdint>

namespace korvel::app {
namespace {

using dsp::FilterType;
using dsp::IIRFilter;
using dsp::QConvention;

/// The assistant's ranges are wider than the window's fields.
constexpr ValueRange assistant_gain_range_db{-30, 30};
constexpr ValueRange assistant_q_range{0.05, 50};
constexpr ValueRange assistant_order_range{1, project::max_filter_order};

ValueRange window_frequencies(const IIRFilter&, const IirWindowLimits& limits) {
    return limits.frequencies;
}

ValueRange window_q_range(const IIRFilter& filter, const IirWindowLimits& limits) {
    return filter.filter_type == FilterType::Peq ? peq_width_range(limits.convention) : iir_q_range;
}

ValueRange window_order_range(const IIRFilter& filter, const IirWindowLimits& limits) {
    const OrderLimits orders = order_limits(filter.filter_type, limits.remaining);
    return {double(orders.lowest), double(orders.affordable)};
}

/// The Q, or the width of a PEQ in the convention.
double q_value(const IIRFilter& filter, QConvention convention) {
    return filter.filter_type == FilterType::Peq ? dsp::convert_peq_q(convention, filter.q, filter.gain_db) : filter.q;
}

ValueRange target_frequencies(const IIRFilter&, const project::Project& project) {
    return assistant_filter_frequency_range(project);
}

/// Any order of the type: a target curve's filters take nothing from a budget.
ValueRange target_order_range(const IIRFilter& filter, const project::Project&) {
    return {1, double(order_limits(filter.filter_type, std::nullopt).highest)};
}

void set_q(IIRFilter& filter, double value, QConvention convention) {
    filter.q =
        filter.filter_type == FilterType::Peq ? dsp::peq_q_from_convention(convention, value, filter.gain_db) : value;
}

void set_order(IIRFilter& filter, double order, QConvention) {
    filter.order = round_to<std::uint32_t>(order);
    if (filter.filter_type == FilterType::LinkwitzRiley)
        filter.order += filter.order % 2;
}

constexpr IirNumber rows[] = {
    {"freq_hz", " Hz", window_frequencies, assistant_filter_frequency_range, target_frequencies,
     [](const IIRFilter& filter, QConvention) { return filter.freq; },
     [](IIRFilter& filter, double freq_hz, QConvention) { filter.freq = freq_hz; }},
    {"gain_db", " dB", fixed_range<iir_gain_range>, fixed_range<assistant_gain_range_db>, fixed_range<iir_gain_range>,
     [](const IIRFilter& filter, QConvention) { return filter.gain_db; }, set_filter_gain},
    {"q", "", window_q_range, fixed_range<assistant_q_range>, fixed_range<iir_q_range>, q_value, set_q},
    {"freq2_hz", " Hz", window_frequencies, assistant_filter_frequency_range, target_frequencies,
     [](const IIRFilter& filter, QConvention) { return filter.freq2; },
     [](IIRFilter& filter, double freq_hz, QConvention) { filter.freq2 = freq_hz; }},
    {"q2", "", fixed_range<iir_q_range>, fixed_range<assistant_q_range>, fixed_range<iir_q_range>,
     [](const IIRFilter& filter, QConvention) { return filter.q2; },
     [](IIRFilter& filter, double q, QConvention) { filter.q2 = q; }},
    {"order", "", window_order_range, fixed_range<assistant_order_range>, target_order_range,
     [](const IIRFilter& filter, QConvention) { return double(filter.order); }, set_order, true},
};

} // namespace

std::span<const IirNumber> iir_numbers() {
    return rows;
}

const IirNumber& iir_number(std::string_view key) {
    return field_row(iir_numbers(), key);
}

bool iir_type_takes(FilterType type, std::string_view key) {
    if (key == "freq_hz")
        return true;
    if (key == "order" || key == "pass")
        return dsp::is_pass(type);
    if (key == "gain_db")
        return has_gain(type);
    if (key == "q")
        return has_gain(type) || type == FilterType::Allpass2 || dsp::is_asym_shelf(type);
    return (key == "freq2_hz" || key == "q2") && dsp::is_asym_shelf(type);
}

ValueRange assistant_filter_frequency_range(const project::Project& project) {
    return {1, project.sample_rate() / 2.0 - 1};
}

} // namespace korvel::app
