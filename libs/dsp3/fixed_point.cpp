#include "dsp3/fixed_point.h"

#include "base/format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::dsp3 {

Dsp3Result<std::int32_t> to_fixed_8_24(double value, std::string_view what) {
    const double scaled = std::round(value * fixed_8_24_one);
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    if (!std::isfinite(scaled) || scaled < lowest || scaled > highest)
        return fail(Dsp3Error::out_of_range(what, value));
    return static_cast<std::int32_t>(scaled);
}

double meter_level_db(std::uint16_t raw) {
    if (raw == 0)
        return -96.0;
    return 20.0 * std::log10(raw * std::ldexp(1.0, -13));
}

std::vector<double> meter_levels_db(const std::vector<std::uint16_t>& raw) {
    std::vector<double> levels;
    levels.reserve(raw.size());
    for (const std::uint16_t value : raw)
        levels.push_back(meter_level_db(value));
    return levels;
}

Dsp3Result<std::uint32_t> delay_samples_from_us(double delay_us) {
    const double samples = std::round(delay_us * 0.09375);
    if (!std::isfinite(samples) || samples > std::numeric_limits<std::uint32_t>::max())
        return fail(Dsp3Error::invalid(sformat("delay (µs) {}", delay_us)));
    return static_cast<std::uint32_t>(std::max(samples, 0.0));
}

} // namespace korvel::dsp3
