#pragma once

#include "base/result.h"
#include "project/project.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel::project {

/// What could be saved from a project that does not read as a whole.
struct SalvagedProject {
    Project project;
    std::vector<std::string> loaded;    ///< The keys taken from the file.
    std::vector<std::string> defaulted; ///< For each of the others, what stands in for it.
    std::vector<std::string> left_out;  ///< The keys of the file that this reading does not take.
};

/// What the user must know of a project read in part: which of the file's keys it lacks, and that saving over the file
/// would lose them.
std::string salvage_notice(const SalvagedProject& salvaged);

/// Reads the drivers and a few essential settings one by one, each with a fallback. Some view settings and the global
/// IIR filters fall back on `current`, the open project; whatever is not read is that of a new project.
/// Fails only for a text that is not a JSON object with a supported version.
Result<SalvagedProject> load_project_resilient(std::string_view text, const Project& current);

/// Tells the user which versions open, `version` not being one of them.
std::string unsupported_version_message(std::string_view version);

} // namespace korvel::project
