#pragma once

#include "dsp/design/correction_settings.h"
#include "dsp/design/phase_correction.h"
#include "dsp/signal/biquad.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace korvel::dsp {

/// Gives a linear magnitude to correct in place of the impulse response's (an average over angles, say), seen
/// through the sections and the FIR that come first; either may be empty. Nothing falls back on the impulse response.
using ResponseProvider = std::function<std::optional<Curve>(CascadeView sections, std::span<const double> fir)>;

/// What the corrections of a driver or of the global chain are designed from.
struct CorrectionInput {
    const COR& cor;
    std::span<const double> impulse_response;
    ResponseProvider response_provider; ///< Optional.
    CascadeView sections;
    std::size_t n_taps = 0;
    double fs = 0.0;
    std::size_t fft_len = 0;
    const TargetCurveConfig* shared_phase_target = nullptr; ///< Used unless `cor` has its own.
    bool legacy_tuning = false;
    bool auto_eq_active = false; ///< The sections are the Auto EQ's.
};

/// What a driver adds to its CorrectionInput.
struct DriverCorrectionInput {
    bool correction_on = true;
    double gain_db = 0.0;                 ///< Only moves the overlay, which is drawn over the driver's curve.
    std::span<const double> low_pass_fir; ///< Empty when off.
    std::span<const double> high_pass_fir;
};

/// The result of the magnitude stage; empty when it is off.
struct MagnitudeStage {
    std::vector<double> taps; ///< Linear phase: the causality is applied where they are used.
    Curve overlay;            ///< The curve aimed at, in dB; the legacy tuning has none.
};

/// The result of the phase stage; empty, and without a status, when it is off.
struct PhaseStage {
    std::vector<double> taps;
    Curve excess_phase_points;
    std::optional<PhaseCorrectionStatus> status;
    std::vector<PhaseErrorRange> error_ranges;
    double latency_s = 0.0;
};

/// The two FIR corrections of a chain.
struct CorrectionStages {
    MagnitudeStage magnitude;
    PhaseStage phase;
};

/// Designs a driver's corrections in their calculation order, each on the response that the earlier stages leave.
CorrectionStages design_driver_corrections(const CorrectionInput& input, const DriverCorrectionInput& driver);

/// The same for the global chain, whose polarity is detected unless `inverted` gives it.
CorrectionStages design_global_corrections(const CorrectionInput& input, std::optional<bool> inverted);

} // namespace korvel::dsp
