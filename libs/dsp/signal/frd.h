#pragma once

#include "dsp/signal/interpolation.h"

#include <string_view>

/// Frequency responses given as text (FRD and TXT): one line of frequency, level and phase per point.
namespace korvel::dsp {

/// One row of a response file.
struct FrdPoint {
    double freq_hz = 0.0;
    double magnitude_db = 0.0;
    double phase_deg = 0.0;

    bool operator==(const FrdPoint&) const = default;
};

/// Whether the first lines of a text look like a frequency response.
bool looks_like_frequency_response_text(std::string_view text);

/// Every usable row of a response text, by ascending frequency; other lines are skipped.
std::vector<FrdPoint> parse_numeric_text(std::string_view text);

/// The rows' phase in degrees, unwrapped, over their frequencies.
Curve unwrapped_phase_deg(std::span<const FrdPoint> points);

/// An impulse response made from a response file, and the curves it was made from, thinned for plotting.
struct FrdConversion {
    Signal samples;
    Curve magnitude_db;
    Curve phase_deg;
};

/// The impulse response of at least four seconds that has this response, delayed circularly by `delay_ms`.
/// Fewer than two usable points give one second of silence and no curves; a rate that is not positive gives nothing.
FrdConversion frd_to_impulse_response(std::span<const FrdPoint> points, Rolloff rolloff, double fs, double delay_ms);

} // namespace korvel::dsp
