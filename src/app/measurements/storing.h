#pragma once

#include "app/measurements/import_checks.h"
#include "app/measurements/ir_file.h"
#include "capture/capture_result.h"

/// Puts a checked impulse response into a driver, in place of the one in the same direction. The driver takes its
/// sample rate and its time window opens over it. Follow with `mark_measurements_changed`.
namespace korvel::app {

/// A finished capture and the sweep that was asked for.
struct CapturedIr {
    capture::CaptureResult result;
    project::SweepParameters sweep;
    std::optional<double> measured_angle_deg; ///< Where the turntable said it was, in a scan.
};

/// How much of a file's response was stored, and in place of what.
struct StoredLength {
    std::size_t imported = 0; ///< Samples in the file.
    std::size_t kept = 0;
    bool replaced = false; ///< The driver held a response in that direction, which the file's replaces.

    bool cut() const { return kept < imported; }
};

/// Whether the driver holds a response in that direction, which storing another there replaces.
bool holds_response_at(const project::Driver& driver, AnglePair angles);

/// What an import that replaced a driver's response adds to its message: that the one replaced is an undo away.
inline constexpr Text replaced_notice{"it replaces the measurement that was there: Edit > Undo brings it back",
                                      "elle remplace la mesure qui s'y trouvait\u00a0: Édition > Annuler la rétablit"};

/// Stores a file's response: a loudspeaker's cut after its tail, a room position's whole with `dc_removed` taken out.
StoredLength apply_import_truncation(project::Driver& driver, AnglePair angles, const ImportedIr& ir,
                                     ResponseUse use = ResponseUse::Loudspeaker, double dc_removed = 0.0);

/// Stores the converter's response, and notes whether the driver's timing is to be rebuilt. Returns whether it
/// replaced a response in that direction.
bool store_converted_ir(project::Driver& driver, const FrdConverter& converter);

/// Stores a capture, a loudspeaker's cut after its tail, and separates its harmonics. Returns the order, 2 or 3, of the
/// first that is lost in the noise.
std::optional<std::size_t> store_capture_in_driver(project::Driver& driver, AnglePair angles,
                                                   const CapturedIr& captured, std::size_t fft_len,
                                                   ResponseUse use = ResponseUse::Loudspeaker);

} // namespace korvel::app
