#include "acoustics/room/position_levels.h"

#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>

namespace korvel::acoustics {
namespace {

constexpr double grid_start_hz = 20.0;
constexpr double grid_end_hz = 20000.0;
constexpr double points_per_octave = 48.0;
constexpr double half_band_oct = 1.0 / 12.0;
constexpr double reference_low_hz = 200.0;
constexpr double reference_high_hz = 2000.0;

void set_reference_to_zero(dsp::Curve& curve) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const dsp::CurvePoint& point : curve) {
        if (point.freq_hz >= reference_low_hz && point.freq_hz <= reference_high_hz) {
            sum += point.value;
            ++count;
        }
    }
    if (count > 0)
        for (dsp::CurvePoint& point : curve)
            point.value -= sum / static_cast<double>(count);
}

std::size_t common_size(std::span<const dsp::Curve* const> levels) {
    std::size_t size = levels.empty() ? 0 : levels.front()->size();
    for (const dsp::Curve* curve : levels)
        size = std::min(size, curve->size());
    return size;
}

} // namespace

dsp::Curve sixth_octave_level_db(std::span<const dsp::Complex> bins, std::size_t n, double fs) {
    // Prefix sums of the power make each band's mean one subtraction.
    std::vector<double> cumulative(bins.size() + 1);
    for (std::size_t k = 0; k < bins.size(); ++k)
        cumulative[k + 1] = cumulative[k] + std::norm(bins[k]);
    const double bin_hz = fs / static_cast<double>(n);
    dsp::Curve curve;
    for (double i = 0.0;; ++i) {
        const double freq = grid_start_hz * std::exp2(i / points_per_octave);
        if (freq > grid_end_hz * 1.0001 || freq * std::exp2(half_band_oct) >= fs / 2.0)
            break;
        const auto low = static_cast<std::size_t>(std::ceil(freq * std::exp2(-half_band_oct) / bin_hz));
        auto high = static_cast<std::size_t>(std::floor(freq * std::exp2(half_band_oct) / bin_hz));
        high = std::max(std::min(high, bins.size() - 1), low);
        const double power = (cumulative[high + 1] - cumulative[low]) / static_cast<double>(high + 1 - low);
        curve.push_back({freq, dsp::power_to_db(std::max(power, 1e-300))});
    }
    set_reference_to_zero(curve);
    return curve;
}

std::optional<dsp::Curve> level_spread_db(std::span<const dsp::Curve* const> levels) {
    if (levels.size() < 2)
        return std::nullopt;
    const std::size_t size = common_size(levels);
    const auto count = static_cast<double>(levels.size());
    dsp::Curve spread(size);
    for (std::size_t i = 0; i < size; ++i) {
        double mean = 0.0;
        for (const dsp::Curve* curve : levels)
            mean += (*curve)[i].value / count;
        double squares = 0.0;
        for (const dsp::Curve* curve : levels)
            squares += ((*curve)[i].value - mean) * ((*curve)[i].value - mean);
        spread[i] = {levels.front()->at(i).freq_hz, std::sqrt(squares / (count - 1.0))};
    }
    return spread;
}

dsp::Curve power_average_db(std::span<const dsp::Curve* const> levels) {
    const std::size_t size = common_size(levels);
    dsp::Curve average(size);
    for (std::size_t i = 0; i < size; ++i) {
        double power = 0.0;
        for (const dsp::Curve* curve : levels)
            power += std::pow(10.0, (*curve)[i].value / 10.0);
        average[i] = {levels.front()->at(i).freq_hz, dsp::power_to_db(power / static_cast<double>(levels.size()))};
    }
    set_reference_to_zero(average);
    return average;
}

} // namespace korvel::acoustics
