#pragma once

#include "base/language.h"
#include "base/samples.h"

#include <chrono>
#include <optional>
#include <string>

namespace korvel::capture {

/// The level that stands for silence, or for no reading yet.
inline constexpr double silence_db = -100.0;

/// A recording or a timing reference that peaks below this level is too weak to trust.
inline constexpr double low_level_db = -25.0;

/// What a finished measurement delivers. The responses include the level of the sweep.
struct CaptureResult {
    Samples clean_ir;                  ///< The linear response.
    Samples dist_ir;                   ///< The harmonics' responses, which come just before `clean_ir`.
    std::size_t truncation_offset = 0; ///< The length of `dist_ir`.
    std::uint32_t sample_rate = 0;
    double ess_start_freq_hz = 0.0; ///< Of the sweep as it was played, fades included.
    double ess_end_freq_hz = 0.0;
    double ess_duration_seconds = 0.0;
    double final_peak_db = silence_db;                     ///< The recording's peak in dBFS.
    std::optional<double> timestamp_jitter_ms;             ///< Only without a timing reference.
    std::optional<std::int32_t> timing_correction_samples; ///< Likewise.
    /// Without a timing reference, where the main peak lies after a wire's, and how far either way that may be off.
    /// A peak that comes before the Manual offset's cut, by no more than that, moves the cut to just before it.
    std::optional<double> arrival_ms;
    std::optional<double> arrival_uncertainty_ms;
    std::chrono::system_clock::time_point captured_at;
};

/// How far a run is. A run that was stopped goes back to `Idle`.
enum class CaptureState : std::uint8_t { Idle, Starting, Running, Processing, Complete, Failed };

/// A run as it is seen from outside its thread.
struct CaptureStatus {
    CaptureState state = CaptureState::Idle;
    CaptureResult result; ///< When `Complete`.
    Phrase error;         ///< When `Failed`.
};

} // namespace korvel::capture
