#pragma once

#include "app/filters/iir_rules.h"
#include "app/filters/value_range.h"
#include "dsp/design/iir_filter.h"
#include "dsp/design/peq_q.h"
#include "project/project.h"

#include <span>
#include <string_view>

/// The numbers of an IIR filter that its window and the assistant both edit, each described once. The apply functions
/// change the filter only: whoever holds its list reports the change.
namespace korvel::app {

/// What the window's ranges of a filter's numbers depend on besides the filter.
struct IirWindowLimits {
    ValueRange frequencies = iir_frequency_range;
    BiquadBudget remaining;                                   ///< What the other filters of the list leave to this one.
    dsp::QConvention convention = dsp::QConvention::Cookbook; ///< In which the window shows the width of a PEQ.
};

/// One number of an IIR filter: its key, its unit, the range of each front end and the one function that applies it.
/// The value of a PEQ's width is in a convention: the window's is the project's, the assistant's the Cookbook's.
struct IirNumber {
    std::string_view key;  ///< The assistant's parameter.
    std::string_view unit; ///< As the assistant's texts write it, with its leading space; empty for none.
    ValueRange (*window_range)(const dsp::IIRFilter& filter, const IirWindowLimits& limits); ///< The field's.
    ValueRange (*tool_range)(const project::Project& project); ///< The assistant refuses a value outside it.
    /// The assistant's for the filters of a target curve, which keep to the window's fixed ranges.
    ValueRange (*target_range)(const dsp::IIRFilter& filter, const project::Project& project);
    double (*value)(const dsp::IIRFilter& filter, dsp::QConvention convention);
    void (*apply)(dsp::IIRFilter& filter, double value, dsp::QConvention convention);
    bool whole = false; ///< The assistant rounds what it is given before it checks the range.
};

/// Every row, in the order in which the assistant applies several.
std::span<const IirNumber> iir_numbers();

/// The row with this key; it must exist.
const IirNumber& iir_number(std::string_view key);

/// Whether a filter of this type has this value, a key of `iir_numbers` or "pass" (the side of a pass): its window
/// shows it, and the assistant refuses it for another type rather than drop it.
bool iir_type_takes(dsp::FilterType type, std::string_view key);

/// The frequencies that the assistant gives a filter: from 1 Hz to 1 Hz below the Nyquist frequency.
ValueRange assistant_filter_frequency_range(const project::Project& project);

} // namespace korvel::app
