#pragma once

#include "dsp/signal/interpolation.h"

#include <cstdint>

/// Frequency responses given as points of frequency, level and phase, as FRD and TXT files give them.
namespace korvel::dsp {

/// One row of a response file.
struct FrdPoint {
    double freq_hz = 0.0;
    double magnitude_db = 0.0;
    double phase_deg = 0.0;

    bool operator==(const FrdPoint&) const = default;
};

/// The rows' phase in degrees, unwrapped, over their frequencies.
Curve unwrapped_phase_deg(std::span<const FrdPoint> points);

/// An impulse response made from a response file, and the curves it was made from, thinned for plotting.
struct FrdConversion {
    Signal samples;
    Curve magnitude_db;
    Curve phase_deg;
};

/// Which phase an impulse response made from a response file has.
enum class FrdPhase : std::uint8_t {
    AsGiven, ///< The file's, interpolated, and below the file continued with its group delay.
    Minimum, ///< The minimum phase of the interpolated and extended magnitudes; the file's phase is not used.
};

/// The impulse response of at least four seconds that has this response, delayed circularly by `delay_ms`.
/// Fewer than two usable points give one second of silence and no curves; a rate that is not positive gives nothing.
/// The curves are the interpolated file, whichever the phase.
FrdConversion frd_to_impulse_response(std::span<const FrdPoint> points, Rolloff rolloff, double fs, double delay_ms,
                                      FrdPhase phase = FrdPhase::AsGiven);

} // namespace korvel::dsp
