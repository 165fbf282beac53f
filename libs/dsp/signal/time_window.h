#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// How long the time window takes to open and to close.
inline constexpr double time_window_fade_ms = 0.5;

/// How one octave band of the Adaptive Window closes.
struct AdaptiveWindowBand {
    double extension_ms = 0.0; ///< One period of the band's centre frequency, added to the stop time.
    double taper_ms = 0.0;     ///< Width of the fade-out.
    double rate_hz = 0.0;      ///< Sample rate of the band's wavelet sequence.
};

/// The bands of the Adaptive Window from the highest down to about 5 Hz; the last one is all that lies below.
std::vector<AdaptiveWindowBand> adaptive_window_bands(double fs);

/// Gates a signal between two times counted from its first sample, with half-cosine fades of
/// `time_window_fade_ms` after each.
/// With `adaptive`, each octave band closes one of its own periods after `stop_ms`. An empty span gives silence.
Signal apply_time_window(SignalView samples, bool adaptive, double start_ms, double stop_ms, double fs);

} // namespace korvel::dsp
