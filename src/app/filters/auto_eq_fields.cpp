#include "app/filters/auto_eq_fields.h"

#include "app/filters/auto_eq_rules.h"
#include "app/filters/field_table.h"

namespace korvel::app {
namespace {

using dsp::AutoEqParams;

constexpr ValueRange max_evals_range{10, 100000};
constexpr ValueRange ftol_rel_range{1e-12, 0.1};
constexpr ValueRange flatness_tolerance_range_db{0.1, 20};

ValueRange filter_count_range(std::size_t max_filters_cap) {
    return {1, double(max_filters_cap)};
}

constexpr ValueRange (*assistant_only)(std::size_t) = nullptr;

/// The low end of a pair of the settings, set through the pair's rule.
template <const OrderedEnds& ends, double AutoEqParams::*low, double AutoEqParams::*high>
void set_low_end(AutoEqParams& params, double value) {
    ends.set_low(params.*low, params.*high, value);
}

template <const OrderedEnds& ends, double AutoEqParams::*low, double AutoEqParams::*high>
void set_high_end(AutoEqParams& params, double value) {
    ends.set_high(params.*low, params.*high, value);
}

using P = AutoEqParams;

constexpr AutoEqNumber rows[] = {
    {"max_filters", "", filter_count_range, filter_count_range, member_value<&AutoEqParams::max_filters>,
     set_member<&AutoEqParams::max_filters>, true},
    {"gain_min_db", " dB", fixed_range<auto_eq_gain_min_range>, fixed_range<auto_eq_gain_min_range>,
     member_value<&AutoEqParams::gain_min>, set_member<&AutoEqParams::gain_min>},
    {"gain_max_db", " dB", fixed_range<auto_eq_gain_max_range>, fixed_range<auto_eq_gain_max_range>,
     member_value<&AutoEqParams::gain_max>, set_member<&AutoEqParams::gain_max>},
    {"q_min", "", fixed_range<iir_q_range>, fixed_range<iir_q_range>, member_value<&P::q_min>,
     set_low_end<auto_eq_q_ends, &P::q_min, &P::q_max>},
    {"q_max", "", fixed_range<iir_q_range>, fixed_range<iir_q_range>, member_value<&P::q_max>,
     set_high_end<auto_eq_q_ends, &P::q_min, &P::q_max>},
    {"freq_min_hz", " Hz", fixed_range<auto_eq_frequency_range>, fixed_range<auto_eq_frequency_range>,
     member_value<&P::freq_min>, set_low_end<auto_eq_frequency_ends, &P::freq_min, &P::freq_max>},
    {"freq_max_hz", " Hz", fixed_range<auto_eq_frequency_range>, fixed_range<auto_eq_frequency_range>,
     member_value<&P::freq_max>, set_high_end<auto_eq_frequency_ends, &P::freq_min, &P::freq_max>},
    {"loss_min_hz", " Hz", assistant_only, fixed_range<auto_eq_frequency_range>, member_value<&P::loss_min_f>,
     set_low_end<auto_eq_frequency_ends, &P::loss_min_f, &P::loss_max_f>},
    {"loss_max_hz", " Hz", assistant_only, fixed_range<auto_eq_frequency_range>, member_value<&P::loss_max_f>,
     set_high_end<auto_eq_frequency_ends, &P::loss_min_f, &P::loss_max_f>},
    {"max_evals", "", assistant_only, fixed_range<max_evals_range>, member_value<&AutoEqParams::max_evals>,
     set_member<&AutoEqParams::max_evals>, true},
    {"ftol_rel", "", assistant_only, fixed_range<ftol_rel_range>, member_value<&AutoEqParams::ftol_rel>,
     set_member<&AutoEqParams::ftol_rel>},
    {"flatness_tolerance_db", " dB", assistant_only, fixed_range<flatness_tolerance_range_db>,
     member_value<&AutoEqParams::flatness_tolerance_db>, set_member<&AutoEqParams::flatness_tolerance_db>},
    {"eq_boost_cap_db", " dB", fixed_range<auto_eq_boost_cap_range>, fixed_range<auto_eq_boost_cap_range>,
     member_value<&AutoEqParams::eq_boost_cap>, set_member<&AutoEqParams::eq_boost_cap>},
    {"gain_offset_db", " dB", fixed_range<auto_eq_gain_offset_range>, fixed_range<auto_eq_gain_offset_range>,
     member_value<&AutoEqParams::gain_offset>, set_member<&AutoEqParams::gain_offset>},
};

} // namespace

std::span<const AutoEqNumber> auto_eq_numbers() {
    return rows;
}

const AutoEqNumber& auto_eq_number(std::string_view key) {
    return field_row(auto_eq_numbers(), key);
}

} // namespace korvel::app
