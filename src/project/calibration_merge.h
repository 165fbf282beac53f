#pragma once

#include "base/language.h"
#include "project/project.h"

#include <string>
#include <vector>

/// Brings the calibrations that a project carries into the user's libraries. An identical entry is reused; a different
/// one with a taken name is added under a new name. Each driver ends up with exactly what the library holds.
namespace korvel::project {

/// Merges the microphone calibrations and returns the names that it added.
std::vector<std::string> merge_project_calibrations(Project& project, std::vector<MicCalibration>& library);

/// Merges the sound-card calibrations and returns the names that it added.
std::vector<std::string> merge_project_soundcard_calibrations(Project& project,
                                                              std::vector<SoundcardCalibration>& library);

/// Runs both merges and returns what to tell the user: one notice for each kind of which something was added.
std::vector<Phrase> import_project_calibrations(Project& project, std::vector<MicCalibration>& microphones,
                                                std::vector<SoundcardCalibration>& soundcards);

/// Gives a driver the library's microphone calibration of this name, or with no name none.
/// A name that the library does not hold is logged, and leaves the driver as it is.
void apply_mic_calibration(Driver& driver, const std::optional<std::string>& name,
                           const std::vector<MicCalibration>& library);

/// The same for the sound card, except that a name that the library does not hold leaves the driver without one.
void apply_soundcard_calibration(Driver& driver, const std::optional<std::string>& name,
                                 const std::vector<SoundcardCalibration>& library);

} // namespace korvel::project
