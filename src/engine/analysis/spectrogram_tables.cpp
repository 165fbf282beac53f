#include "engine/analysis/spectrogram_tables.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {
namespace {

template <class Table>
auto clamped_entry(const Table& table, std::size_t index) {
    return table[std::min(index, table.size() - 1)];
}

} // namespace

double cqt_q_factor(std::size_t index) {
    return clamped_entry(cqt_q_factors, index);
}

std::size_t stft_length(std::size_t index) {
    return clamped_entry(stft_lengths, index);
}

std::size_t burst_bandwidth_division(std::size_t index) {
    return clamped_entry(burst_bandwidth_divisions, index);
}

double burst_q(std::size_t division) {
    const double half = 1.0 / (2.0 * static_cast<double>(division));
    const double relative_width = std::exp2(half) - std::exp2(-half);
    return 2.0 * std::sqrt(std::log(2.0)) / relative_width;
}

std::size_t spectrogram_resolution(std::size_t stored) {
    return stored == 2048 || stored == 4096 || stored == 8192 ? stored : 4096;
}

std::size_t clamped_burst_periods(const project::SpectrogramAnalysis& settings) {
    if (settings.burst_periods_auto)
        return burst_periods_max;
    return settings.burst_max_periods < 5 ? 4 : std::min(settings.burst_max_periods, burst_periods_max);
}

std::size_t clamped_burst_points_per_period(std::size_t stored) {
    return std::clamp<std::size_t>(stored, 1, 96);
}

std::size_t clamped_burst_points_per_octave(std::size_t stored) {
    return std::clamp<std::size_t>(stored, 12, 96);
}

std::size_t mode_preset_index(const project::SpectrogramAnalysis& settings) {
    using project::TransformMode;
    switch (settings.transform_mode) {
    case TransformMode::Cqt: return std::min<std::size_t>(settings.cqt_preset_idx, cqt_q_factors.size() - 1);
    case TransformMode::Stft: return std::min<std::size_t>(settings.stft_preset_idx, stft_lengths.size() - 1);
    case TransformMode::Csd: return 0;
    case TransformMode::BurstDecay:
        return std::min<std::size_t>(settings.burst_bw_idx, burst_bandwidth_divisions.size() - 1);
    }
    return 0;
}

TimeCrop mode_time_crop(const project::SpectrogramAnalysis& settings) {
    using project::TransformMode;
    switch (settings.transform_mode) {
    case TransformMode::Cqt: return {!settings.crop_cqt_auto, settings.crop_cqt_start_ms, settings.crop_cqt_end_ms};
    case TransformMode::Stft: return {!settings.crop_stft_auto, settings.crop_stft_start_ms, settings.crop_stft_end_ms};
    case TransformMode::Csd: return {!settings.crop_csd_auto, settings.crop_csd_start_ms, settings.crop_csd_end_ms};
    case TransformMode::BurstDecay:
        return {!settings.burst_periods_auto, 0.0, static_cast<double>(clamped_burst_periods(settings))};
    }
    return {};
}

} // namespace korvel::engine
