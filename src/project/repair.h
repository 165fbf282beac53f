#pragma once

#include "base/language.h"
#include "project/limits.h"
#include "project/project.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What a project goes through between its file and the application, whoever wrote the file and whenever.
namespace korvel::project {

/// A value that the project cannot hold, and which was repaired: the file holds what the project does not.
struct Repair {
    Phrase owner; ///< Whose value it is, as the user reads it in each language; the log has it in English.
    /// The value's keys ("lp.order", "iir[2].q"), for a value held to a range; empty for a repair told in its own
    /// words, by `text`.
    std::string key;
    double stored = 0; ///< The value that the file holds.
    double used = 0;   ///< The value that the project opens with.
    Phrase text;       ///< What is said of a repair without a key.

    /// What the user is told of it, in the current language and by the names of the windows.
    std::string told() const;
};

/// Whose the driver's repaired values are, as `Repair::owner` holds it: the name that the user gave it, alike in both
/// languages, or for a driver without one the name that each language gives it ("Driver 3", "HP 3").
Phrase driver_owner(const Project& project, std::size_t index);

/// Notes that `owner`'s `key`, whose file holds `stored`, opens as `used`. A value that an earlier step has already
/// held is told once: with what the file holds, and what it opens with now.
void note_held(std::vector<Repair>& repairs, const Phrase& owner, std::string_view key, double stored, double used);

/// What repair_project() had to do.
struct RepairNotes {
    /// One for each value that was repaired.
    std::vector<Repair> repairs;
    /// Older settings that had no exact equivalent.
    std::optional<Phrase> migration;
    /// The measurements that were left out: those that hold no response, and the second of two at the same angles.
    std::vector<Phrase> measurements_left_out;
};

/// Makes a project fit to become the open one: 1 to `max_drivers` drivers, all counted, uniquely identified and in an
/// enclosure; of a driver that holds responses, only measurements that hold one, each at angles of its own; indices,
/// lengths, orders, gains and delays within their limits, and every sample a number no larger than
/// `max_sample_magnitude`; links consistent; older settings migrated; a recompute pending.
RepairNotes repair_project(Project& project);

/// How many repairs a warning names one by one.
enum class RepairsNamed : std::uint8_t {
    FirstFew, ///< The first few, then how many more: for a window's message, which is read at a glance.
    All,      ///< Every one: for an answer that the user or the assistant goes through.
};

/// The warning that tells the user of these repairs; none for none.
std::optional<Phrase> repairs_notice(const std::vector<Repair>& repairs, RepairsNamed named = RepairsNamed::FirstFew);

/// The warning that names every measurement left out; none for none.
std::optional<Phrase> measurements_left_out_notice(const std::vector<Phrase>& left_out);

/// Gives every correction without a calculation order the one closest to its older settings.
/// Returns the names of the drivers, then "Global", whose running correction now behaves differently.
std::vector<Phrase> migrate_calculation_orders(Project& project);

/// Cuts the responses longer than 5.5 s that older versions kept; returns whether any became shorter.
bool migrate_driver_ir_truncation(Driver& driver);

/// The same for every driver of a loudspeaker; a room's positions keep their whole decay. Returns the stale results
/// of the drivers that it shortened, for the project's installation to mark.
[[nodiscard]] Change migrate_ir_truncation(Project& project);

} // namespace korvel::project
