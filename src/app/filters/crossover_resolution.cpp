#include "app/filters/crossover_resolution.h"

#include "app/filters/subject.h"
#include "app/filters/tap_limits.h"
#include "dsp/design/crossover_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::app {
namespace {

double resolution_of(double rate_hz, std::size_t taps) {
    return rate_hz / std::max(1.0, static_cast<double>(taps));
}

bool steep_enough(double rate_hz, std::size_t taps, double freq_hz) {
    return least_steps_below_corner * resolution_of(rate_hz, taps) <= freq_hz;
}

/// The fewest taps with which the corner lies its steps up, in the same arithmetic as the test itself.
std::size_t least_taps_for(double rate_hz, double freq_hz) {
    // Far past any FIR, where a step of the estimate no longer changes the resolution it gives.
    constexpr double beyond_any_fir = 1e12;
    const double estimate = std::ceil(least_steps_below_corner * rate_hz / freq_hz);
    if (!(freq_hz > 0.0) || !(estimate < beyond_any_fir))
        return std::numeric_limits<std::size_t>::max();
    auto taps = static_cast<std::size_t>(std::max(estimate, 1.0));
    while (taps > 1 && steep_enough(rate_hz, taps - 1, freq_hz))
        --taps;
    while (!steep_enough(rate_hz, taps, freq_hz))
        ++taps;
    return taps;
}

} // namespace

MoreTaps more_taps(const project::Project& project, const CrossoverResolution& resolution) {
    if (resolution.least_taps <= resolution.fir_taps)
        return MoreTaps::Own;
    return static_cast<double>(resolution.least_taps) <= driver_tap_limits(project).taps().max ? MoreTaps::Fir
                                                                                               : MoreTaps::Neither;
}

CrossoverResolution crossover_resolution(const project::Project& project, project::CrossoverSlot slot) {
    const dsp::CrossoverSettings& crossover = project.drivers()[slot.driver].crossover(slot.side);
    const std::size_t fir = fir_taps(project, {slot.driver});
    const std::size_t taps = dsp::own_tap_count(crossover.n_taps, fir);
    const double rate_hz = project.sample_rate();
    return {.taps = taps,
            .resolution_hz = resolution_of(rate_hz, taps),
            .least_taps = least_taps_for(rate_hz, crossover.freq),
            .fir_taps = fir};
}

} // namespace korvel::app
