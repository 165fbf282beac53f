#pragma once

#include "base/language.h"
#include "project/field_names.h"
#include "project/project.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel::project {

/// What could be saved from a project that does not read as a whole.
struct SalvagedProject {
    Project project;
    std::vector<std::string> loaded;    ///< The keys taken from the file.
    std::vector<std::string> defaulted; ///< For each value that could not be read, what stands in for it.
    /// The same, in the user's words and language; the measurements left out come first.
    std::vector<Phrase> told;
    std::size_t n_measurements_told = 0; ///< How many of `told` name a measurement, which the user is always told.
    std::vector<std::string> left_out;   ///< The keys of the file that this version does not know.
};

/// What the user must know of a project read in part: what of the file was left out or reset, and that saving over the
/// file would lose it.
Phrase salvage_notice(const SalvagedProject& salvaged);

/// Reads every key of a project and of its drivers by itself, each with its own fallback, which is never a value of
/// the project open before. Of a list of measurements, filters or other records, a record that does not read is left
/// out alone. Fails only for a text that is not a JSON object with a supported version.
PhraseResult<SalvagedProject> load_project_resilient(std::string_view text);

/// A value of a project's file in the words of the windows: whose it is, with the parts that hold it ("Tweeter,
/// high-pass"), and the value itself ("cutoff").
struct NamedPlace {
    std::string where;
    NamedValue what;
};

/// The value at `key_path` of a project's file ("speakers[1].lp.freq", whose lists count from 0), named as the loader
/// tells the user of it, in the current language; `left_out` names an element of a list as one that the loader left
/// out. The name of a variant's alternative ("Parallelepiped") is the file's only: the value is named as its variant's.
NamedPlace named_key_path(std::string_view key_path, const Project& project, bool left_out = false);

/// Tells the user which versions open, `version` not being one of them.
std::string unsupported_version_message(std::string_view version);

} // namespace korvel::project
