#pragma once

#include "app/filters/tap_limits.h"
#include "app/filters/value_range.h"
#include "project/change.h"
#include "project/project.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

/// The lengths, paddings and other numbers of the FIRs that their windows and the assistant both edit, each applied by
/// one function that returns what it changed.
namespace korvel::app {

/// Whose FIR is meant: the one that the drivers share, one driver's own, or the global correction's.
struct FirOwner {
    enum class Kind : std::uint8_t { SharedByDrivers, Driver, Global };

    Kind kind = Kind::SharedByDrivers;
    std::size_t driver = 0; ///< The driver of a `Kind::Driver` owner.

    static constexpr FirOwner shared_by_drivers() { return {}; }
    static constexpr FirOwner of_driver(std::size_t index) { return {Kind::Driver, index}; }
    static constexpr FirOwner global() { return {Kind::Global}; }
};

/// The limits that the owner's FIR keeps.
TapLimits fir_tap_limits(const project::Project& project, FirOwner owner);

/// The owner's length and export padding.
FirLength fir_length(const project::Project& project, FirOwner owner);

/// Sets the length within its limits; where an amplifier takes a fixed total, the padding takes up the rest.
project::Change set_fir_taps(project::Project& project, FirOwner owner, std::size_t taps);

/// Sets the export padding within its limits; where an amplifier takes a fixed total, the length takes up the rest.
project::Change set_export_padding(project::Project& project, FirOwner owner, std::size_t padding);

/// One number of a project's FIRs: its key, its unit, the range of each front end and the one function that applies it.
struct FirNumber {
    std::string_view key;                                        ///< The assistant's parameter.
    std::string_view unit;                                       ///< With its leading space; empty for none.
    ValueRange (*window_range)(const project::Project& project); ///< The field's.
    ValueRange (*tool_range)(const project::Project& project);   ///< The assistant refuses a value outside it.
    double (*value)(const project::Project& project);
    project::Change (*apply)(project::Project& project, double value);
    bool whole = false; ///< A count: the assistant rounds what it is given before it checks the range.
};

/// The lengths that `set_project` sets and the side panel and the global correction's window show: the drivers' shared
/// FIR length and padding, and the global correction's length.
std::span<const FirNumber> project_fir_numbers();

/// The numbers of the global correction's FIR besides its length, which its window and `set_correction` set.
std::span<const FirNumber> global_fir_numbers();

/// The row of a table with this key; it must exist.
const FirNumber& fir_number(std::span<const FirNumber> table, std::string_view key);

} // namespace korvel::app
