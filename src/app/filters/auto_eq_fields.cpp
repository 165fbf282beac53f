#include "app/filters/auto_eq_fields.h"

#include "app/filters/auto_eq_rules.h"
#include "app/filters/field_table.h"
#include "base/numeric.h"

namespace korvel::app {
namespace {

using dsp::AutoEqParams;

constexpr ValueRange max_evals_range{10, 100000};
constexpr ValueRange ftol_rel_range{1e-12, 0.1};
constexpr ValueRange flatness_tolerance_range_db{0.1, 20};

ValueRange filter_count_range(std::size_t max_filters_cap) {
    return {1, double(max_filters_cap)};
}

template <double AutoEqParams::*member>
double value_of(const AutoEqParams& params) {
    return params.*member;
}

template <double AutoEqParams::*member>
void set(AutoEqParams& params, double value) {
    params.*member = value;
}

template <std::size_t AutoEqParams::*member>
double count_of(const AutoEqParams& params) {
    return double(params.*member);
}

template <std::size_t AutoEqParams::*member>
void set_count(AutoEqParams& params, double count) {
    params.*member = round_to<std::size_t>(count);
}

constexpr ValueRange (*assistant_only)(std::size_t) = nullptr;

constexpr AutoEqNumber rows[] = {
    {"max_filters", "", filter_count_range, filter_count_range, count_of<&AutoEqParams::max_filters>,
     set_count<&AutoEqParams::max_filters>, true},
    {"gain_min_db", " dB", fixed_range<auto_eq_gain_min_range>, fixed_range<auto_eq_gain_min_range>,
     value_of<&AutoEqParams::gain_min>, set<&AutoEqParams::gain_min>},
    {"gain_max_db", " dB", fixed_range<auto_eq_gain_max_range>, fixed_range<auto_eq_gain_max_range>,
     value_of<&AutoEqParams::gain_max>, set<&AutoEqParams::gain_max>},
    {"q_min", "", fixed_range<iir_q_range>, fixed_range<iir_q_range>, value_of<&AutoEqParams::q_min>, set_q_min},
    {"q_max", "", fixed_range<iir_q_range>, fixed_range<iir_q_range>, value_of<&AutoEqParams::q_max>, set_q_max},
    {"freq_min_hz", " Hz", fixed_range<auto_eq_frequency_range>, fixed_range<auto_eq_frequency_range>,
     value_of<&AutoEqParams::freq_min>, set<&AutoEqParams::freq_min>},
    {"freq_max_hz", " Hz", fixed_range<auto_eq_frequency_range>, fixed_range<auto_eq_frequency_range>,
     value_of<&AutoEqParams::freq_max>, set<&AutoEqParams::freq_max>},
    {"loss_min_hz", " Hz", assistant_only, fixed_range<auto_eq_frequency_range>, value_of<&AutoEqParams::loss_min_f>,
     set<&AutoEqParams::loss_min_f>},
    {"loss_max_hz", " Hz", assistant_only, fixed_range<auto_eq_frequency_range>, value_of<&AutoEqParams::loss_max_f>,
     set<&AutoEqParams::loss_max_f>},
    {"max_evals", "", assistant_only, fixed_range<max_evals_range>, count_of<&AutoEqParams::max_evals>,
     set_count<&AutoEqParams::max_evals>, true},
    {"ftol_rel", "", assistant_only, fixed_range<ftol_rel_range>, value_of<&AutoEqParams::ftol_rel>,
     set<&AutoEqParams::ftol_rel>},
    {"flatness_tolerance_db", " dB", assistant_only, fixed_range<flatness_tolerance_range_db>,
     value_of<&AutoEqParams::flatness_tolerance_db>, set<&AutoEqParams::flatness_tolerance_db>},
    {"eq_boost_cap_db", " dB", fixed_range<auto_eq_boost_cap_range>, fixed_range<auto_eq_boost_cap_range>,
     value_of<&AutoEqParams::eq_boost_cap>, set<&AutoEqParams::eq_boost_cap>},
    {"gain_offset_db", " dB", fixed_range<auto_eq_gain_offset_range>, fixed_range<auto_eq_gain_offset_range>,
     value_of<&AutoEqParams::gain_offset>, set<&AutoEqParams::gain_offset>},
};

} // namespace

std::span<const AutoEqNumber> auto_eq_numbers() {
    return rows;
}

const AutoEqNumber& auto_eq_number(std::string_view key) {
    return field_row(auto_eq_numbers(), key);
}

} // namespace korvel::app
