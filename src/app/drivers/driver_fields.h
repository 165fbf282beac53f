#pragma once

#include "app/filters/value_range.h"
#include "project/change.h"
#include "project/project.h"

#include <cstddef>
#include <span>
#include <string_view>

/// The numbers of a driver that the side panel and the assistant both edit, each described once.
namespace korvel::app {

/// One editable number: its key, its unit, the range of each front end and the one function that applies it.
struct DriverNumber {
    std::string_view key;  ///< The assistant's parameter.
    std::string_view unit; ///< As the assistant's texts write it, with its leading space; empty for none.
    ValueRange (*window_range)(const project::Project& project); ///< The side panel keeps its value within.
    ValueRange (*tool_range)(const project::Project& project);   ///< The assistant refuses a value outside it.
    double (*value)(const project::Driver& driver);
    project::Change (*apply)(project::Project& project, std::size_t index, double value);
};

/// Every row, in the order in which the assistant applies several.
std::span<const DriverNumber> driver_numbers();

/// The row with this key; it must exist.
const DriverNumber& driver_number(std::string_view key);

} // namespace korvel::app
