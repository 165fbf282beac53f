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

/// What a response stored in a direction did to the driver's measurement there.
enum class Placement : std::uint8_t {
    Added,     ///< The driver held no response there.
    Replaced,  ///< It held another, which an undo brings back.
    Unchanged, ///< It held the very same, at the same rate: the driver was left as it was, with nothing to undo.
};

/// How much of a file's response was stored, and in place of what.
struct StoredLength {
    std::size_t imported = 0; ///< Samples in the file.
    std::size_t kept = 0;
    Placement placement = Placement::Added;

    bool cut() const { return kept < imported; }
    bool replaced() const { return placement == Placement::Replaced; }
    bool unchanged() const { return placement == Placement::Unchanged; }
};

/// What an import that replaced a driver's response adds to its message: that the one replaced is an undo away.
inline constexpr Text replaced_notice{"it replaces the measurement that was there: Edit > Undo brings it back",
                                      "elle remplace la mesure qui s'y trouvait\u00a0: Édition > Annuler la rétablit"};

/// What an import of the very measurement that was there adds to its message: nothing changed, nothing to undo.
inline constexpr Text unchanged_notice{"the same as the measurement that was there: unchanged",
                                       "identique à la mesure qui s'y trouvait\u00a0: inchangée"};

/// Stores a file's response: a loudspeaker's cut after its tail, a room position's whole with `dc_removed` taken out.
StoredLength apply_import_truncation(project::Driver& driver, AnglePair angles, const ImportedIr& ir,
                                     ResponseUse use = ResponseUse::Loudspeaker, double dc_removed = 0.0);

/// Stores the converter's response, and notes whether the driver's timing is to be rebuilt. Returns what it did to
/// the measurement in that direction.
Placement store_converted_ir(project::Driver& driver, const FrdConverter& converter);

/// Stores a capture, a loudspeaker's cut after its tail, and separates its harmonics. Returns the order, 2 or 3, of the
/// first that is lost in the noise.
std::optional<std::size_t> store_capture_in_driver(project::Driver& driver, AnglePair angles,
                                                   const CapturedIr& captured, std::size_t fft_len,
                                                   ResponseUse use = ResponseUse::Loudspeaker);

} // namespace korvel::app
