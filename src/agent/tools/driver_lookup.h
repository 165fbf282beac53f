#pragma once

#include "app/filters/subject.h"
#include "base/json.h"

/// How the assistant names a driver, and how a driver is named to it.
namespace korvel::agent {

/// The driver's name, or "Driver 3" when that is blank; English in any language.
std::string driver_label(const project::Project& project, std::size_t index);

/// The driver's name as the user reads it in a question, in both languages: "Driver 3" is "HP 3" in French, a name
/// of its own is the same in both, with what would steer the layout written out.
Phrase driver_label_for_user(const project::Project& project, std::size_t index);

/// The labels of all the drivers: "Woofer, Driver 2".
std::string driver_list_text(const project::Project& project);

/// The index of the driver that a value names: by its number from 1, its label in any case, or a part of its label.
Result<std::size_t> resolve_driver(const project::Project& project, const Json& name);

/// The index of the driver that the key `driver` names.
Result<std::size_t> resolve_driver_param(const project::Project& project, const Json& params);

/// The same, but nothing when that key is not given.
Result<std::optional<std::size_t>> read_optional_driver(const project::Project& project, const Json& params);

/// The same, or the global filters for "global".
Result<app::FilterSubject> resolve_driver_or_global(const project::Project& project, const Json& params);

/// Where the driver that a question or a job began with is now; refuses with "The driver is gone.".
Result<std::size_t> find_driver_again(const project::Project& project, std::uint64_t uid);

} // namespace korvel::agent
