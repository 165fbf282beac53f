#include "dsp/signal/pre_ring.h"

#include "base/numeric.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {
namespace {

constexpr double negligible = 1e-12;
constexpr double masked_weight = 0.2;

/// Where the main lobe begins: at the last zero crossing, or a little before the peak when there is no clear one.
std::optional<std::size_t> main_lobe_start(SignalView ir, std::size_t peak) {
    std::size_t crossing = peak - 1;
    while (crossing >= 1 && !(ir[crossing] * ir[crossing - 1] <= 0))
        --crossing;
    if (crossing >= 1 && crossing < peak - 1)
        return crossing;
    if (peak < 16)
        return std::nullopt;
    return peak - std::clamp<std::size_t>(round_to<std::size_t>(0.05 * double(peak)), 8, peak - 1);
}

} // namespace

std::optional<double> pre_ring_level(SignalView ir, double fs, double centre_s, double width_s) {
    const std::size_t peak = last_argmax(ir, absolute).value_or(0);
    if (peak == 0 || !(fs > 0) || std::abs(ir[peak]) < negligible)
        return std::nullopt;
    const std::optional<std::size_t> end = main_lobe_start(ir, peak);
    if (!end)
        return std::nullopt;

    const Signal envelope = response_envelope(ir.first(*end));
    double weights = 0;
    double energy = 0;
    for (std::size_t index = 0; index < envelope.size(); ++index) {
        const double lead_s = double(peak - index) / fs;
        const double weight = masked_weight + (1 - masked_weight) / (1 + std::exp(-(lead_s - centre_s) / width_s));
        weights += weight * weight;
        energy += std::pow(envelope[index] * weight, 2);
    }
    return amplitude_to_db(std::sqrt(energy / weights) / std::abs(ir[peak]));
}

} // namespace korvel::dsp
