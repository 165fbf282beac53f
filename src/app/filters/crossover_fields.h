#pragma once

#include "app/filters/value_range.h"
#include "project/change.h"
#include "project/linking.h"
#include "project/project.h"

#include <cstddef>
#include <span>
#include <string_view>

/// The settings of a FIR crossover that its window and the assistant both edit, each described once. Every apply
/// function returns what it changed, for its caller to commit; the links carry the edit to the linked filters then.
namespace korvel::app {

/// One number of a crossover: its key, its unit, the range of each front end and the one function that applies it.
struct CrossoverNumber {
    std::string_view key;  ///< The assistant's parameter.
    std::string_view unit; ///< As the assistant's texts write it, with its leading space; empty for none.
    ValueRange (*window_range)(const project::Project& project, project::CrossoverSlot slot); ///< The field's.
    ValueRange (*tool_range)(const project::Project& project, project::CrossoverSlot slot);   ///< Refused outside.
    double (*value)(const dsp::CrossoverSettings& crossover);
    project::Change (*apply)(project::Project& project, project::CrossoverSlot slot, double value);
    bool whole = false; ///< The assistant rounds what it is given before it checks the range.
};

/// Every row, in the order in which the assistant applies several.
std::span<const CrossoverNumber> crossover_numbers();

/// The row with this key; it must exist.
const CrossoverNumber& crossover_number(std::string_view key);

/// Sets the type; a Linkwitz-Riley of an odd order gets the next even one.
project::Change set_crossover_type(project::Project& project, project::CrossoverSlot slot, dsp::CrossoverType type);

/// Sets the filter's own length; from the FIR's length on, it follows the FIR.
project::Change set_crossover_taps(project::Project& project, project::CrossoverSlot slot, std::size_t taps);

/// Whether the filter's `kaiser_beta` shapes a filter: its own (a Brickwall at any causality, the other types at
/// causality 0, whose causal part is the prototype's own response), or a linked filter's that shares it. Where it does
/// not, it is kept for when the causality returns to 0.
bool kaiser_beta_acts(const project::Project& project, project::CrossoverSlot slot);

} // namespace korvel::app
