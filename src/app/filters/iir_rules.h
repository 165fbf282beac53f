#pragma once

#include "app/filters/subject.h"
#include "app/filters/value_range.h"
#include "dsp/design/iir_filter.h"
#include "dsp/design/peq_q.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// What an IIR filter may be set to, in a chain or in a target curve, and what is done to whole lists.
namespace korvel::app {

inline constexpr ValueRange iir_frequency_range{1, 22000};
inline constexpr ValueRange iir_q_range{0.1, 20};
inline constexpr ValueRange iir_gain_range{-20, 20};

/// A number of biquads that may be used; absent when there is no limit.
using BiquadBudget = std::optional<std::size_t>;

/// The budget of the subject's lists: only the drivers of a FusionAmp project have one.
BiquadBudget biquad_limit(const project::Project& project, FilterSubject subject);

/// What a filter takes from the budget; nothing while it is disabled.
std::size_t biquads_used(const dsp::IIRFilter& filter);
std::size_t biquads_used(std::span<const dsp::IIRFilter> filters);

/// What the other filters of a list that uses `used` biquads leave to this one.
BiquadBudget biquads_left_for(const dsp::IIRFilter& filter, std::size_t used, BiquadBudget limit);

/// Whether a list that uses `used` biquads may grow.
constexpr bool can_add_filter(std::size_t used, BiquadBudget limit) {
    return !limit || used < *limit;
}

/// True for the PEQ and the two plain shelves.
constexpr bool has_gain(dsp::FilterType type) {
    return type == dsp::FilterType::Peq || type == dsp::FilterType::LowShelf || type == dsp::FilterType::HighShelf;
}

/// Whether the filter, at its present order, could become of this type.
bool type_fits_budget(const dsp::IIRFilter& filter, dsp::FilterType type, BiquadBudget remaining);

/// The orders of a pass filter.
struct OrderLimits {
    std::uint32_t lowest = 1;
    std::uint32_t affordable = 1; ///< The highest that the budget allows, and at least `lowest`.
    std::uint32_t highest = 1;
};

OrderLimits order_limits(dsp::FilterType type, BiquadBudget remaining);

/// Sets the order of a pass filter to the nearest that its type and the budget allow.
void set_filter_order(dsp::IIRFilter& filter, std::uint32_t order, BiquadBudget remaining);

/// Changes the type, and with it whatever the new type needs in order to do something.
void set_filter_type(dsp::IIRFilter& filter, dsp::FilterType type, BiquadBudget remaining);

/// Gives a filter a pass type that suits its type; true when it had none.
bool mend_pass_type(dsp::IIRFilter& filter);

/// Brings the order of a pass filter within the limits of its type; true when it lay outside them. A filter that is
/// merely over budget keeps its order.
bool mend_order(dsp::IIRFilter& filter, BiquadBudget remaining);

/// The widths that a PEQ may be given in a convention.
ValueRange peq_width_range(dsp::QConvention convention);

/// Sets the gain. The width of a PEQ stays what it was in the convention in which it is shown.
void set_filter_gain(dsp::IIRFilter& filter, double gain_db, dsp::QConvention convention);

/// A PEQ at 1 kHz that does nothing yet.
inline constexpr dsp::IIRFilter default_iir_filter{.freq2 = 1000.0};

/// Appends the default filter to the list of the selected tab.
void add_iir_filter(const FilterChain& chain);

bool is_sorted_by_frequency(std::span<const dsp::IIRFilter> filters);

/// Filters of equal frequency keep their order.
void sort_by_frequency(std::vector<dsp::IIRFilter>& filters);

/// Keeps the locked filters only.
void clear_unlocked_filters(std::vector<dsp::IIRFilter>& filters);

} // namespace korvel::app
