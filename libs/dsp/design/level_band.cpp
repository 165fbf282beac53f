#include "dsp/design/level_band.h"

#include <algorithm>
#include <functional>

namespace korvel::dsp {

BinRange band_bins(std::span<const double> freqs_hz, double f_min, double f_max) {
    const BinRange whole{0, freqs_hz.size() - 1};
    if (!(f_min < f_max && f_max > 0.0)) {
        return whole;
    }
    const auto below = static_cast<std::size_t>(std::ranges::lower_bound(freqs_hz, f_min) - freqs_hz.begin());
    const auto reached = static_cast<std::size_t>(std::ranges::upper_bound(freqs_hz, f_max) - freqs_hz.begin());
    return {below < freqs_hz.size() ? below : whole.first, reached > 0 ? reached - 1 : whole.last};
}

std::vector<std::size_t> band_indices(std::span<const double> freqs_hz, double f_min, double f_max) {
    std::vector<std::size_t> band;
    for (std::size_t i = 0; i < freqs_hz.size(); ++i) {
        if (freqs_hz[i] >= f_min && freqs_hz[i] <= f_max) {
            band.push_back(i);
        }
    }
    return band;
}

std::vector<std::size_t> restrict_to_passband(std::vector<std::size_t> band, std::span<const double> passes_db) {
    const auto passes = [&](std::size_t i) { return passes_db[i] >= -3.0; };
    if (!passes_db.empty() && std::ranges::any_of(band, passes)) {
        std::erase_if(band, std::not_fn(passes));
    }
    return band;
}

double mean_at(std::span<const double> values, std::span<const std::size_t> indices) {
    double sum = 0.0;
    for (const std::size_t i : indices) {
        sum += values[i];
    }
    return indices.empty() ? 0.0 : sum / static_cast<double>(indices.size());
}

} // namespace korvel::dsp
