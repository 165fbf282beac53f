#pragma once

#include "dsp/design/level_band.h"
#include "dsp/design/phase_correction.h"

namespace korvel::dsp {

/// A measurement made ready for phase correction. The search for a low band edge designs from it many times.
/// Every list but the window and the reference points has one value for each bin of the transform.
struct PhaseDesignContext {
    /// The impulse is not empty, and the sample rate and the tap count are positive.
    PhaseDesignContext(SignalView impulse, const PhaseCorrectionParams& settings, CurveView reference,
                       std::optional<bool> polarity, double fs, const TargetCurveConfig* target);

    /// The bins from `f_low` to the upper band edge.
    BinRange band(double f_low) const { return band_bins(freqs, f_low, params.f_max); }

    /// The mean phase over a band, weighted by the magnitude; 0 unless it holds two bins.
    double mean_phase(BinRange bins) const;

    /// The smoothed phases from the first bin of a band to its last; an empty band gives that of its first.
    std::vector<double> smoothed_phases(BinRange bins) const;

    PhaseCorrectionParams params;
    double sample_rate;
    std::size_t fft_len;
    Signal kaiser_window;
    std::vector<double> freqs;
    std::vector<double> log_freqs;
    std::vector<double> mags;
    std::vector<double> phases;       ///< Unwrapped radians, without the delay of the impulse's peak.
    std::vector<double> target_phase; ///< Radians.
    Curve ref_points;
    std::vector<double> ref_mag;
    std::vector<std::uint8_t> mask; ///< Set where the reference is within 20 dB of its peak, and the phase reliable.
    double polarity_rad = 0.0;      ///< Pi for an inverted system.
};

/// The phase in radians that the FIR must have at each bin; beyond the band it holds its edge values.
/// `check_flip` adds half a turn when the corrected system would otherwise come out with the wrong polarity.
std::vector<double> correction_phase_curve(const PhaseDesignContext& context, bool check_flip, double f_low);

/// The windowed FIR of unit magnitude that has this phase.
Signal synthesize_phase_fir(const PhaseDesignContext& context, std::span<const double> correction);

} // namespace korvel::dsp
