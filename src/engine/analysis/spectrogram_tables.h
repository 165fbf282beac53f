#pragma once

#include "project/view_settings.h"

#include <array>
#include <cstddef>

/// The fixed tables behind the index fields of the spectrogram settings (its smoothing widths are the graphs' own,
/// `smoothing_octaves` of "engine/response/curve_chain.h"), and the limits that keep the burst decay's
/// counts reasonable. Stored settings keep what the user chose; only the values handed to a computation are clamped.
namespace korvel::engine {

inline constexpr std::array<double, 7> cqt_q_factors{4, 8, 12, 16, 24, 32, 64};
inline constexpr std::array<std::size_t, 10> stft_lengths{64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
inline constexpr std::array<std::size_t, 4> burst_bandwidth_divisions{3, 6, 12, 24}; ///< 1/N octave.
inline constexpr std::size_t burst_periods_max = 120;

double cqt_q_factor(std::size_t index);
std::size_t stft_length(std::size_t index);
std::size_t burst_bandwidth_division(std::size_t index);

/// The Q of a Gaussian band that is 3 dB down at the edges of a 1/N-octave band.
double burst_q(std::size_t division);

/// 2048, 4096 or 8192 frequency points; any other stored value counts as 4096.
std::size_t spectrogram_resolution(std::size_t stored);

std::size_t clamped_burst_periods(const project::SpectrogramAnalysis& settings);
std::size_t clamped_burst_points_per_period(std::size_t stored);
std::size_t clamped_burst_points_per_octave(std::size_t stored);

/// The table index that the current mode computes with, already clamped; 0 for the cumulative spectral decay.
std::size_t mode_preset_index(const project::SpectrogramAnalysis& settings);

/// The time range of the current mode: the user's when its automatic flag is off.
struct TimeCrop {
    bool manual = false;
    double start = 0.0; ///< In ms, or periods for the burst decay.
    double end = 0.0;
};
TimeCrop mode_time_crop(const project::SpectrogramAnalysis& settings);

} // namespace korvel::engine
