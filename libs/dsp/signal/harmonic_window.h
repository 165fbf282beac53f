#pragma once

#include "dsp/signal/types.h"

/// Gating of the impulse response of one harmonic around its peak.
namespace korvel::dsp {

/// The gate of the distortion analysis: automatic, or by hand between two offsets from each harmonic's peak.
struct HarmonicWindow {
    bool manual = false;
    double start_ms = -1.0;
    double stop_ms = 10.0;
    bool smart = false; ///< Gates with the Adaptive Window.

    bool operator==(const HarmonicWindow&) const = default;
};

/// The segment faded in and out where it meets its noise floor on each side of the sample `peak`.
Signal harmonic_auto_window(SignalView segment, std::size_t peak, double fs);

/// The segment gated between the window's offsets from the sample `peak`.
Signal harmonic_manual_window(SignalView segment, std::size_t peak, const HarmonicWindow& window, double fs);

/// The samples without the silence that gating leaves at both ends; an all-silent signal stays whole.
Signal trim_near_zero_ends(SignalView samples);

/// Index of the first sample that `trim_near_zero_ends` keeps.
std::size_t first_significant_index(SignalView samples);

/// A stretch of an ungated harmonic response and the position of the peak in it.
struct WindowContext {
    Signal samples;
    double peak_offset = 0.0;
};

/// The part of `raw` that the gate left open in `gated`, widened by `margin` samples on each side.
WindowContext window_context_slice(SignalView gated, SignalView raw, std::size_t peak, std::size_t margin);

} // namespace korvel::dsp
