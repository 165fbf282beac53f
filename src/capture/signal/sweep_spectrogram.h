#pragma once

#include "base/language.h"
#include "dsp/signal/spectrogram.h"
#include "dsp/signal/types.h"

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <variant>

// What the microphone recorded during a sweep capture, rebuilt from the impulse responses that the measurement keeps
// and shown as a time-frequency map: the fundamental's rising track and, above it, those of H2 to H5.
namespace korvel::capture {

/// A rebuilt sweep as levels in dB below its loudest cell, one row per analysis frequency (lowest first).
struct SweepSpectrogramResult {
    dsp::TimeFrequencyMap rows; ///< Levels in dB, all 0 or below.
    dsp::Signal frequencies;    ///< Hz, ascending.
    double time_start = 0.0;    ///< s, of the first column after the start of the fundamental's sweep.
    double time_step = 0.0;     ///< s between columns.
    std::size_t columns = 0;
    double sweep_start_hz = 0.0;
    double sweep_end_hz = 0.0;
    double sweep_duration_s = 0.0;
    double sample_rate = 0.0;

    /// The level of row `row` and column `column`.
    float level(std::size_t row, std::size_t column) const { return rows.row(row)[column]; }
};

/// The sweep with which a measurement was captured, as the measurement keeps it.
struct CapturedSweep {
    double sample_rate = 0.0;
    double start_hz = 0.0;
    double end_hz = 0.0;
    double duration_s = 0.0;
};

/// A map, or why there is none; nothing when it was cancelled.
using SweepSpectrogramOutcome = std::variant<std::shared_ptr<const SweepSpectrogramResult>, Phrase>;

/// Rebuilds the recording (the harmonic responses `dist_ir` followed by the linear `raw_ir`, convolved with the sweep
/// as played) and analyses it with Morlet bands whose Q follows the sweep rate. Safe on any thread.
std::optional<SweepSpectrogramOutcome> compute_sweep_spectrogram(dsp::SignalView dist_ir, dsp::SignalView raw_ir,
                                                                 const CapturedSweep& sweep,
                                                                 const std::atomic<bool>& cancel);

/// The levels in dB of the magnitudes of one Morlet band of a sweep, corrected for the band's width, for the sweep's
/// speed through it (`sweep_rate` in nepers per second) and for the part of its window above half the sample rate.
std::vector<float> sweep_spectrogram_levels_db(std::span<const float> magnitudes, double freq_hz, double q,
                                               double sample_rate, double sweep_rate);

/// The standard normal distribution function, with the error function of Abramowitz and Stegun 7.1.26.
double normal_cdf(double x);

} // namespace korvel::capture
