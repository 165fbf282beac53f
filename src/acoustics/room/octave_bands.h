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
    /// The lower half-power frequency, half an octave under the centre.
    double lower_edge_hz() const;
    /// The width of the ideal band through which a noise's energy scatters as much as through this band's filter,
    /// (integral of |H|^2)^2 / integral of |H|^4: 2 pi / 5 times `bandwidth_hz` for the third-order Butterworth.
    double statistical_bandwidth_hz() const;
};

/// The bands analysed, 16 Hz to 8 kHz.
std::span<const OctaveBand> analysis_bands();

/// The lowest frequency the room analysis reads of a response: the lower edge of its lowest band, 11 Hz. A position
/// must last one period of it.
double room_lowest_read_hz();

/// The band-pass of IEC 61260 class 1 (a third-order Butterworth, -3 dB at the band's edges) at each of the
/// `n / 2 + 1` bins of an `n`-point transform, conjugated: applied to a spectrum it filters the response backwards
/// in time. Its ringing then falls before the direct sound, and an exponential decay keeps its exact rate
/// (Jacobsen and Rindel's time-reversed filtering).
std::vector<dsp::Complex> reversed_band_filter(const OctaveBand& band, std::size_t n, double fs);

/// Where a reversed band filter puts the energy of an impulse: all of it lies before the impulse, around its
/// centre of gravity `delay`, and all but a ten-thousandth of it within `reach` (both in samples, before the
/// impulse). A band's direct sound lies there, ahead of the response's own onset.
struct FilterSpread {
    double delay = 0.0;
    std::size_t reach = 0;
};

/// The spread of a filter given as `reversed_band_filter` gives it for an `n`-point transform.
FilterSpread reversed_filter_spread(std::span<const dsp::Complex> filter, std::size_t n);

/// The response filtered by the band, from the spectrum of an `n`-point transform: `lead` samples ahead of the
/// response's first (what the reversed filter puts before it, wrapped to the transform's end) and then `length`.
dsp::Signal band_filtered(std::span<const dsp::Complex> spectrum, std::span<const dsp::Complex> filter, std::size_t n,
                          std::size_t length, std::size_t lead = 0);

} // namespace korvel::acoustics
