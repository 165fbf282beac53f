#pragma once

#include "app/editing.h"
#include "app/measurements/measurement_list.h"
#include "app/parts.h"
#include "base/result.h"
#include "project/project.h"

#include <filesystem>

/// Writes a driver's measurements to files that the import reads back.
namespace korvel::app {

class IrSessions;
struct WindowState;

enum class IrFileFormat : std::uint8_t { Wav, Txt };

/// What is asked for. A measurement that has no spliced response, or no distortion part, is written without.
struct IrExportOptions {
    IrFileFormat format = IrFileFormat::Wav;
    bool spliced = false;
    bool with_distortion = false;

    /// What that comes to for one measurement.
    IrExportOptions applied_to(const project::MeasuredInput& measurement) const;
};

/// A name such as "Woofer_spliced_dist_v-15h0.wav", which never leads out of its folder.
std::string export_file_name(const project::Project& project, std::size_t driver_index,
                             const project::MeasuredInput& measurement, const IrExportOptions& options);

/// Writes one measurement as 32-bit float WAV or as text.
PhraseStatus write_ir_file(const std::filesystem::path& path, const project::Driver& driver,
                           const project::MeasuredInput& measurement, const IrExportOptions& options);

/// An export whose options the user is choosing.
struct IrExportRequest {
    std::optional<AnglePair> angles; ///< Nothing for every measurement of the driver.
    bool spliced = false;
};

/// Which options the measurements of a request have to offer.
struct IrExportOffers {
    bool spliced = false;
    bool distortion = false;
};
IrExportOffers export_offers(const project::Driver& driver, const std::optional<AnglePair>& angles);

/// Opens the export dialog of a driver's window for one measurement, or for all; a toast says why not.
void open_measurement_export(const project::Project& project, IrSessions& sessions, view::Toasts& toasts,
                             std::size_t driver_index, std::optional<AnglePair> angles);

/// What an export of a driver's measurements works with: the drivers, the dialog's request and the window's choice of
/// distortion, the file dialogs that ask where to write, and the toasts that report.
struct MeasurementExport {
    const project::Project& project;
    IrSessions& sessions;
    const WindowState& windows;
    platform::FileDialogs& dialogs;
    view::Toasts& toasts;
    WhenComputed when_computed;
};

/// Closes that dialog and, once the edits made so far are computed, asks where to write, writes, and reports in a
/// toast.
void run_measurement_export(const MeasurementExport& exporting, std::size_t driver_index, IrFileFormat format);

} // namespace korvel::app
