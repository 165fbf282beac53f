#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// The correlation window that measurements and sweeps are aligned with.
inline constexpr double alignment_window_ms = 0.2;

/// Delay of `other` after `reference` in samples, by GCC-PHAT over `window_ms` around their peaks; 0 if one is empty.
double align_by_cross_correlation(SignalView reference, SignalView other, double fs, double window_ms);

/// A signal delayed by any number of samples (advanced when negative), with its length and energy kept.
/// The shift is circular over the next power of two.
Signal fractional_shift(SignalView signal, double shift_samples);

/// A signal delayed by any number of samples and lengthened so that its tail still fits.
Signal delay_with_tail(SignalView signal, double delay_samples);

/// The mean of impulse responses, each aligned to the first about their direct sounds' tops (`direct_sound_peak`);
/// those with non-finite samples are left out.
Signal average_aligned_irs(std::span<const SignalView> irs, double fs, double window_ms);

/// The mean of recorded sweeps, each aligned to the first by the impulse response that `inverse_sweep` gives it.
Signal average_aligned_sweeps(std::span<const SignalView> captures, SignalView inverse_sweep, double fs,
                              double window_ms);

/// How an impulse response's energy lies around its peak.
struct IrTimingMetrics {
    double pre_peak_energy_pct = 0.0;
    std::size_t peak_index = 0; ///< In the response with its last 100 ms moved to the front.
    double onset_to_peak_ms = 0.0;
    double centroid_offset_ms = 0.0;
};

/// The timing figures of an impulse response whose last 100 ms count as ringing before time zero.
IrTimingMetrics ir_timing_metrics(SignalView ir, double fs);

} // namespace korvel::dsp
