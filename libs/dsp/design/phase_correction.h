#pragma once

#include "dsp/design/target_curve_config.h"

#include <cstddef>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace korvel::dsp {

/// How a phase correction is designed.
struct PhaseCorrectionParams {
    std::size_t fft_len = 0; ///< The least transform length.
    double smoothing_octaves = 0.0;
    std::size_t n_taps = 0;
    double amount = 1.0; ///< From 0 (none) to 1 (full).
    double offset_deg = 0.0;
    double f_min = 0.0;
    double f_max = 20000.0;
    double kaiser_beta = 1.0;
};

/// The response of the system as it will play, which tells where the phase matters.
struct ReferenceMagnitude {
    CurveView points;          ///< Linear; when empty, the measurement's own magnitude.
    double threshold_db = 0.0; ///< How far the FIR may stray from 0 dB there; 0 or less for any amount.
};

/// The correction was designed over this band.
struct PhaseCorrectionApplied {
    bool raised_low_edge = false; ///< The taps were too few to reach the requested low edge.
    double f_low = 0.0;
    double f_high = 0.0;

    bool operator==(const PhaseCorrectionApplied&) const = default;
};

/// No low edge kept the magnitude within its limit, so the FIR is a plain delay.
struct PhaseCorrectionSuppressed {
    double best_deviation_db = 0.0;

    bool operator==(const PhaseCorrectionSuppressed&) const = default;
};

/// What became of a phase correction.
using PhaseCorrectionStatus = std::variant<PhaseCorrectionApplied, PhaseCorrectionSuppressed>;

/// A stretch over which the FIR misses the requested phase by more than 15 degrees.
struct PhaseErrorRange {
    double f_start = 0.0;
    double f_end = 0.0;
    double max_error_deg = 0.0;
    double group_delay_s = 0.0; ///< The most that the correction asks for there, to compare with the latency.

    bool operator==(const PhaseErrorRange&) const = default;
};

/// A phase correction. Its points and error ranges describe the requested band, even when that was narrowed.
struct PhaseCorrectionDesign {
    std::vector<double> taps;  ///< Time zero is at tap `n_taps` / 2.
    Curve excess_phase_points; ///< In degrees.
    PhaseCorrectionStatus status;
    std::vector<PhaseErrorRange> error_ranges;
    double latency_s = 0.0;
};

/// A FIR of unit magnitude that brings the phase of an impulse response to the target, or to zero without one.
/// The polarity is detected unless `inverted` gives it.
PhaseCorrectionDesign design_phase_correction(std::span<const double> impulse, const PhaseCorrectionParams& params,
                                              const ReferenceMagnitude& reference, std::optional<bool> inverted,
                                              double fs, const TargetCurveConfig* target);

} // namespace korvel::dsp
