#pragma once

#include "app/filters/value_range.h"
#include "dsp/design/auto_eq_settings.h"

#include <cstddef>
#include <span>
#include <string_view>

/// The numbers of an Auto EQ's settings that its card and the assistant edit, each described once. The apply functions
/// change the settings only: whoever holds them reports the change and asks for a run.
namespace korvel::app {

/// One number of the settings: its key, its unit, the range of each front end and the one function that applies it.
struct AutoEqNumber {
    std::string_view key;  ///< The assistant's parameter.
    std::string_view unit; ///< As the assistant's texts write it, with its leading space; empty for none.
    /// The field's, from the most filters that this Auto EQ may be asked for; none for a number that only the assistant
    /// sets.
    ValueRange (*window_range)(std::size_t max_filters_cap);
    ValueRange (*tool_range)(std::size_t max_filters_cap); ///< The assistant refuses a value outside it.
    double (*value)(const dsp::AutoEqParams& params);
    void (*apply)(dsp::AutoEqParams& params, double value);
    bool whole = false; ///< A count: the assistant rounds what it is given before it checks the range.
};

/// Every row, in the order in which the assistant reads them.
std::span<const AutoEqNumber> auto_eq_numbers();

/// The row with this key; it must exist.
const AutoEqNumber& auto_eq_number(std::string_view key);

} // namespace korvel::app
