#include "dsp/design/pass_filter.h"

#include <algorithm>

namespace korvel::dsp {

int designable_order(std::uint32_t order) {
    constexpr std::uint32_t highest = 48; // Beyond it the Bessel roots lose their digits, and low corners their gain.
    return static_cast<int>(std::min(order, highest));
}

double designable_freq(double freq_hz, double fs) {
    if (!(freq_hz > 0.0)) {
        return 1.0;
    }
    return freq_hz >= 0.5 * fs ? 0.48 * fs : freq_hz;
}

ZeroPoleGain design_pass_zpk(FilterType type, std::uint32_t order, bool high_pass, double freq_hz, double fs) {
    const bool squared = type == FilterType::LinkwitzRiley;
    const ZeroPoleGain pass = design_iir_prototype_zpk(
        designable_order(squared ? order / 2 : order), high_pass ? FilterBand::HighPass : FilterBand::LowPass,
        type == FilterType::Bessel ? AnalogPrototype::Bessel : AnalogPrototype::Butterworth, freq_hz / fs, 1.0);
    return squared ? squared_zpk(pass) : pass;
}

} // namespace korvel::dsp
