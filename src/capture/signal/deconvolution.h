#pragma once

#include "capture/signal/sweep.h"

#include <optional>

namespace korvel::capture {

/// How clearly, and where, a recording holds the sweep.
struct SweepDetection {
    double peak_to_noise_db = 0.0;
    double delay_ms = 0.0;     ///< After the expected start; negative when early.
    double max_delay_ms = 0.0; ///< The latest that would have been found.
};

/// Looks for the sweep with a matched filter, unmoved by clicks. Nothing if the recording is too short to judge.
std::optional<SweepDetection> detect_sweep(const SweepSet& sweep, dsp::SignalView recording,
                                           std::size_t expected_start);

/// The whole impulse response behind a recording, the harmonics' responses ahead of the linear one.
PhraseResult<dsp::Signal> deconvolve(dsp::SignalView recording, dsp::SignalView inverse_sweep);

/// The share of its distance from the linear response that the second harmonic's response is taken to last.
inline constexpr double h2_tail_share = 0.2;

/// A raw impulse response cut in two at its time zero.
struct TruncatedIR {
    dsp::Signal dist_ir;                    ///< From just before the fifth harmonic.
    dsp::Signal complete_ir;                ///< To half a second after the main peak.
    double h1_truncated_ms = 0.0;           ///< How far the main peak lies before the cut.
    double h1_delay_ms = 0.0;               ///< How far the main peak lies after that of a response without delay.
    std::optional<double> h2_protrusion_ms; ///< How far the second harmonic reaches past the cut, if it gets there.
};

/// Cuts the response of a recording that began half a second before its sweep, `manual_offset_ms` ahead of an arrival
/// without delay. When the recording's place is known only to within `timing_uncertainty_ms` either way, a main peak
/// that comes early by no more than that is given the same `manual_offset_ms` ahead of it, so that none of its rise is
/// lost; one up to that much late, whose second harmonic would reach past the cut, is cut just after that harmonic.
PhraseResult<TruncatedIR> truncate_impulse_response(const SweepPlan& sweep, dsp::SignalView raw_ir,
                                                    double manual_offset_ms, double timing_uncertainty_ms = 0.0);

} // namespace korvel::capture
