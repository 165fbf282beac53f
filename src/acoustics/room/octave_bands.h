#pragma once

#include "dsp/signal/types.h"

#include <span>
#include <vector>

namespace korvel::acoustics {

/// An octave band: its nominal centre (16, 31.5, 63 Hz...) and its exact one, 1 kHz times a power of two.
struct OctaveBand {
    double nominal_hz = 0.0;
    double centre_hz = 0.0;

    /// From the lower to the upper half-power frequency, an octave apart.
    double bandwidth_hz() const;
};

/// The bands analysed, 16 Hz to 8 kHz.
std::span<const OctaveBand> analysis_bands();

/// The band-pass of IEC 61260 class 1 (a third-order Butterworth, -3 dB at the band's edges) at each of the
/// `n / 2 + 1` bins of an `n`-point transform, conjugated: applied to a spectrum it filters the response backwards
/// in time. Its ringing then falls before the direct sound, and an exponential decay keeps its exact rate
/// (Jacobsen and Rindel's time-reversed filtering).
std::vector<dsp::Complex> reversed_band_filter(const OctaveBand& band, std::size_t n, double fs);

/// The response filtered by the band, as long as `spectrum` says, from the spectrum of an `n`-point transform.
dsp::Signal band_filtered(std::span<const dsp::Complex> spectrum, std::span<const dsp::Complex> filter, std::size_t n,
                          std::size_t length);

} // namespace korvel::acoustics
