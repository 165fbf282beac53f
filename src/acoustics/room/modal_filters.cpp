#include "acoustics/room/modal_filters.h"

#include "base/numeric.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double weakest_level_db = -20.0;
const double ln_1000 = 3.0 * std::numbers::ln10;

} // namespace

double mode_q(const RoomMode& mode) {
    return std::numbers::pi * mode.freq_hz * mode.t60_s / ln_1000;
}

bool rings_longer_than_room(const RoomMode& mode, double room_t20_s) {
    constexpr double long_ringing = 1.25;
    constexpr double rounding = 1e-12;
    return long_ringing * room_t20_s * (1.0 - rounding) <= mode.t60_s;
}

std::optional<ModalFilter> modal_filter_for_mode(const RoomAnalysis& analysis, const dsp::AutoEqParams& params,
                                                 const RoomMode& mode) {
    const std::optional<double> reference = room_mid_t20(analysis);
    if (!reference)
        return std::nullopt;
    const double gain_db = std::max(20.0 * std::log10(*reference / mode.t60_s), std::min(params.gain_min, 0.0));
    const double q = mode_q(mode) * std::pow(10.0, gain_db / 40.0);
    if (!std::isfinite(gain_db) || !std::isfinite(q) || !std::isfinite(mode.freq_hz) || !std::isfinite(mode.level_db))
        return std::nullopt;
    return ModalFilter{mode.level_db,
                       {.filter_type = dsp::FilterType::Peq,
                        .freq = mode.freq_hz,
                        .order = 2,
                        .pass_type = dsp::PassType::Peak,
                        .enabled = true,
                        .gain_db = gain_db,
                        .q = q,
                        .locked = true,
                        .include_in_optimization = true,
                        .freq2 = 1000.0,
                        .q2 = 0.707,
                        .modal = true}};
}

std::size_t correctable_mode_count(const RoomAnalysis& analysis) {
    const std::optional<double> reference = room_mid_t20(analysis);
    if (!reference)
        return 0;
    return static_cast<std::size_t>(std::ranges::count_if(
        analysis.modes, [&](const RoomMode& mode) { return rings_longer_than_room(mode, *reference); }));
}

std::vector<dsp::IIRFilter> modal_filters(const RoomAnalysis& analysis, const dsp::AutoEqParams& params,
                                          std::span<const dsp::IIRFilter> current) {
    const std::optional<double> reference = room_mid_t20(analysis);
    if (!reference)
        return {};
    std::vector<ModalFilter> candidates;
    for (const RoomMode& mode : analysis.modes) {
        if (!rings_longer_than_room(mode, *reference) || mode.level_db < weakest_level_db ||
            mode.freq_hz < params.freq_min || mode.freq_hz > params.freq_max)
            continue;
        if (std::optional<ModalFilter> filter = modal_filter_for_mode(analysis, params, mode))
            candidates.push_back(*filter);
    }
    std::ranges::stable_sort(candidates, std::greater{}, &ModalFilter::priority);
    const auto locked = static_cast<std::size_t>(
        std::ranges::count_if(current, [](const dsp::IIRFilter& filter) { return filter.locked && !filter.modal; }));
    candidates.resize(std::min(candidates.size(), saturating_sub(params.max_filters, locked)));

    std::vector<dsp::IIRFilter> filters;
    for (const ModalFilter& candidate : candidates)
        filters.push_back(candidate.filter);
    std::ranges::stable_sort(filters, {}, &dsp::IIRFilter::freq);
    return filters;
}

} // namespace korvel::acoustics
