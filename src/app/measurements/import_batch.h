#pragma once

#include "app/measurements/ir_window.h"

/// Imports the files that the user picks. A batch pauses for what a file does not say; each answer below resumes it.
namespace korvel::app {

/// The direction that a file's name or header gives: on axis without an angle, nothing for an angle without any axis.
std::optional<AnglePair> named_angles(const io::BatchImportFile& file, std::optional<MeasurementAxis> default_axis);

/// "H30°", "V-15°", or "30°" without an axis.
std::string name_angle_text(const io::BatchImportFile& file);

/// Asks for files, and imports them.
void pick_ir_files(const IrWindow& window);

/// Imports these files, in place of any batch that still waits.
void import_ir_files(const IrWindow& window, std::span<const std::filesystem::path> paths);

/// Resumes the batch with the axis chosen in the dialog.
void confirm_import_axis(const IrWindow& window);

/// Drops the files that wait for their axis or for the converter, and the converter with them.
void abandon_import_batch(const IrWindow& window);

/// Stores the converter's result and imports the rest of the batch with its options. A failed result is not used.
void use_converted_ir(const IrWindow& window);

/// Imports the waiting text file at the rate chosen in the dialog, or drops it.
void import_pending_txt(const IrWindow& window);
void cancel_pending_txt(const IrWindow& window);

} // namespace korvel::app
