#include "dsp/signal/fade.h"

#include "dsp/signal/units.h"

#include <algorithm>

namespace korvel::dsp {

double half_cosine_fall(double progress) {
    return (1.0 + std::cos(progress * pi)) / 2.0;
}

void fade_in(std::span<double> samples, std::size_t length) {
    for (std::size_t k = 0; k < std::min(length, samples.size()); ++k)
        samples[k] *= 1.0 - half_cosine_fall(static_cast<double>(k) / static_cast<double>(length));
}

void fade_to_silence(std::span<double> samples, std::size_t length) {
    const std::size_t faded = std::min(length, samples.size());
    for (std::size_t k = 0; k < faded; ++k)
        samples[k] *= half_cosine_fall(static_cast<double>(k) / static_cast<double>(length));
    std::ranges::fill(samples.subspan(faded), 0.0);
}

} // namespace korvel::dsp
