#pragma once

#include "project/limits.h"
#include "project/project.h"

#include <optional>
#include <string>
#include <vector>

/// What a project goes through between its file and the application, whoever wrote the file and whenever.
namespace korvel::project {

/// What repair_project() had to do.
struct RepairNotes {
    /// One text for each value that the project cannot hold, and which was repaired: the file holds what the project
    /// does not.
    std::vector<std::string> repairs;
    /// Older settings that had no exact equivalent.
    std::optional<std::string> migration;
};

/// Makes a project fit to become the open one: 1 to `max_drivers` drivers, all counted, uniquely identified and in an
/// enclosure; indices, lengths, orders, gains and delays within their limits, and every sample a number no larger than
/// `max_sample_magnitude`; links consistent; older settings migrated; a recompute pending.
RepairNotes repair_project(Project& project);

/// The warning that tells the user of these repairs; none for none.
std::optional<std::string> repairs_notice(const std::vector<std::string>& repairs);

/// Both warnings of repair_project(), one after the other; none when there is neither.
std::optional<std::string> repair_warning(const RepairNotes& notes);

/// Gives every correction without a calculation order the one closest to its older settings.
/// Returns the names of the drivers, then "Global", whose running correction now behaves differently.
std::vector<std::string> migrate_calculation_orders(Project& project);

/// Cuts the responses longer than 5.5 s that older versions kept; returns whether any became shorter.
bool migrate_driver_ir_truncation(Driver& driver);

/// The same for every driver of a loudspeaker; a room's positions keep their whole decay.
void migrate_ir_truncation(Project& project);

} // namespace korvel::project
