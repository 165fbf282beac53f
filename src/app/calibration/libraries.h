#pragma once

#include "app/parts.h"
#include "project/change.h"
#include "project/project.h"
#include "project/settings/calibration_libraries.h"

#include <expected>
#include <filesystem>

/// The user's libraries of microphone and sound-card calibrations. A driver holds a copy of the one it uses.
namespace korvel::app {

struct MeasurementChange;

/// One of the two libraries.
enum class CalibrationKind : std::uint8_t { Microphone, Soundcard };

/// Why a calibration file gave no calibration.
struct CalibrationReadError {
    enum class Kind : std::uint8_t { Read, Parse };
    Kind kind = Kind::Read;
    std::string text;
};

/// Reads a microphone maker's file; without a name, the calibration gets the file's.
std::expected<project::MicCalibration, CalibrationReadError>
read_calibration_file(const std::filesystem::path& path, std::optional<std::string> name = {});

/// What an import into the microphone library works with: the libraries, what the frame's commit is to recompute, and
/// the toasts that tell the user how it went.
struct LibraryImport {
    project::CalibrationLibraries& libraries;
    project::Change& changed; ///< What the import changed, once the file is read.
    view::Toasts& toasts;
};

/// Whether the library holds a calibration of exactly this name.
bool has_calibration(const project::CalibrationLibraries& libraries, CalibrationKind kind, std::string_view name);

/// Appends a calibration whose name is free. Returns the change to report: the curves are computed again.
[[nodiscard]] project::Change add_mic_calibration(project::CalibrationLibraries& libraries,
                                                  project::MicCalibration calibration);

/// Asks for a calibration file, adds it to the library and tells the user how that went.
void import_mic_calibration_file(platform::FileDialogs& dialogs, const LibraryImport& into);

/// Adds the calibration of this file to the library and tells the user how that went.
void import_mic_calibration(const LibraryImport& into, const std::filesystem::path& path);

/// The names of the drivers that use the calibration of this name.
std::vector<std::string> calibration_users(const project::Project& project, CalibrationKind kind,
                                           std::string_view name);

/// Takes a calibration out of its library, of the default and of the drivers, and warns of the latter. Returns the
/// change to report.
[[nodiscard]] project::Change delete_calibration(const MeasurementChange& change, view::Toasts& toasts,
                                                 CalibrationKind kind, std::string name);

} // namespace korvel::app
