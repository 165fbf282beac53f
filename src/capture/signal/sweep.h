#pragma once

#include "base/language.h"
#include "base/result.h"
#include "dsp/signal/types.h"
#include "project/sweep_parameters.h"

// The exponential sine sweep and its inverse filter (Farina, 2000).
namespace korvel::capture {

/// No signal of a measurement may be longer.
inline constexpr double most_samples = 0x1p32;

/// The frequencies of a sweep in Hz, in rising order, and its length.
struct SweepPlan {
    project::SweepParameters params;
    double sample_rate = 0.0;
    double f1_sweep = 0.0;         ///< Where it starts, from silence: two octaves below `f1`.
    double f1 = 0.0;               ///< The start frequency that was asked for.
    double fade_in_end_freq = 0.0; ///< `f1`, or higher if the first crest comes later; also the high-pass corner.
    double f2 = 0.0;               ///< Where it begins to fade out.
    double f2_sweep = 0.0;         ///< Where it ends.
    double growth_rate = 0.0;      ///< Of the logarithm of the frequency, per second.
    std::size_t sweep_length = 0;
    std::size_t inverse_length = 0; ///< Longer than the sweep when that stops short of half the sample rate.

    /// How long before the linear response a harmonic's response arrives.
    double harmonic_lead_s(int harmonic) const;
};

/// The top of a sweep's full-amplitude band at a sample rate, 1/48 octave below Nyquist: where "Auto" ends it.
double highest_sweep_end_hz(double sample_rate);

/// The end of the full-amplitude band that a sweep plays at a sample rate: the top for "Auto" (0 or less), else the
/// end asked for, held between half an octave above the start and the top (the top wins when they cross).
double played_sweep_end_hz(const project::SweepParameters& params, double sample_rate);

/// Works a sweep out without allocating it; fails if it does not rise or would be too long.
Result<SweepPlan> plan_sweep(const project::SweepParameters& params, double sample_rate);

/// The text that refuses a measurement whose signals do not fit in memory.
Text too_long_text();

/// A sweep and what turns its recording into an impulse response.
struct SweepSet : SweepPlan {
    dsp::Signal sweep_signal;  ///< As it is played, at its level.
    dsp::Signal inverse_sweep; ///< Convolved with the sweep at 0 dBFS, it gives a gain of 1 in the band.
};

SweepSet make_sweep_set(const SweepPlan& plan);

/// A sweep with its fades undone, which spreads a little before `start_offset` and after its end.
struct RegeneratedSweep {
    dsp::SignalBuffer samples;
    std::size_t start_offset = 0;
    /// The transform of `samples`, padded with zeros to `transform_length` points, as `dsp::rfft_padded` gives it.
    std::vector<dsp::Complex> spectrum;
    std::size_t transform_length = 0;
};

/// The signal that, convolved with a measured response, gives its recording back for display. It is written into the
/// buffers of `reused`, a sweep no longer needed, as far as they reach: their pages are already touched.
RegeneratedSweep regenerate_sweep_for_display(const SweepPlan& plan, RegeneratedSweep reused = {});

/// How long the signal of `regenerate_sweep_for_display` is, and its `start_offset`, known without making it.
struct DisplaySweepLayout {
    std::size_t start_offset = 0;
    std::size_t length = 0;
};
DisplaySweepLayout display_sweep_layout(const SweepPlan& plan);

} // namespace korvel::capture
