#include "dsp/design/crossover_fir.h"

#include "base/log.h"
#include "dsp/design/fir_length.h"
#include "dsp/design/pass_filter.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/fir.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace korvel::dsp {

namespace {

constexpr log::Target design_log{"qel_dsp::design"};

/// The points around the unit circle at which an IIR characteristic is sampled.
constexpr std::size_t prototype_grid_points = 32768;

/// The linear-phase FIR with the magnitude of an IIR filter.
Result<Signal> fir_with_magnitude_of(const ZeroPoleGain& filter, std::size_t n_taps, double kaiser_beta, double fs) {
    const ComplexResponse response = zpk_frequency_response(filter, prototype_grid_points, fs);
    std::vector<double> magnitudes(response.values.size());
    std::ranges::transform(response.values, magnitudes.begin(), bin_magnitude);
    return firwin2_design(n_taps, response.freqs_hz, magnitudes, fs, kaiser_beta);
}

Signal design_side(const CrossoverSettings& side, bool high_pass, std::size_t chain_taps, double fs) {
    return design_crossover_fir(side.type_index, side.order, high_pass, own_tap_count(side.n_taps, chain_taps),
                                side.freq, side.kaiser_beta, fs);
}

} // namespace

FilterType crossover_prototype(CrossoverType type) {
    switch (type) {
    case CrossoverType::LinkwitzRiley: return FilterType::LinkwitzRiley;
    case CrossoverType::Bessel: return FilterType::Bessel;
    default: return FilterType::Butterworth;
    }
}

std::string_view crossover_type_name(CrossoverType type) {
    constexpr std::array names{"Brickwall", "Linkwitz-Riley", "Butterworth", "Bessel"};
    const auto index = static_cast<std::size_t>(type);
    return index < names.size() ? names[index] : "";
}

Signal kaiser_sinc_lowpass(std::size_t n_taps, double cutoff_hz, double beta, double fs) {
    const std::size_t designed = odd_tap_count(n_taps);
    Signal taps =
        kaiser_sinc_taps(0, designed, cutoff_hz / fs, static_cast<double>(centre_index(n_taps)), designed, beta);
    if (const double sum = std::accumulate(taps.begin(), taps.end(), 0.0); sum != 0.0) {
        for (double& tap : taps) {
            tap /= sum;
        }
    }
    taps.resize(n_taps, 0.0);
    return taps;
}

Signal kaiser_sinc_highpass(std::size_t n_taps, double cutoff_hz, double beta, double fs) {
    Signal taps = kaiser_sinc_lowpass(n_taps, cutoff_hz, beta, fs);
    for (std::size_t i = 0; i < taps.size(); ++i) {
        taps[i] = (i == centre_index(n_taps) ? 1.0 : 0.0) - taps[i];
    }
    return taps;
}

Signal design_crossover_fir(CrossoverType type, std::uint32_t order, bool high_pass, std::size_t n_taps, double freq_hz,
                            double kaiser_beta, double fs) {
    if (n_taps == 0 || type > CrossoverType::Bessel) {
        return {};
    }
    freq_hz = designable_freq(freq_hz, fs);
    if (type == CrossoverType::Brickwall) {
        return (high_pass ? kaiser_sinc_highpass : kaiser_sinc_lowpass)(n_taps, freq_hz, kaiser_beta, fs);
    }
    Result<Signal> taps =
        fir_with_magnitude_of(design_pass_zpk(crossover_prototype(type), order, high_pass, freq_hz, fs),
                              odd_tap_count(n_taps), kaiser_beta, fs);
    if (!taps) {
        log::warn(design_log, "{} pass not designed: {}", crossover_type_name(type), taps.error());
        return {};
    }
    taps->resize(n_taps, 0.0);
    return std::move(*taps);
}

Signal design_causal_crossover_fir(CrossoverType type, std::uint32_t order, bool high_pass, std::size_t n_taps,
                                   double freq_hz, double kaiser_beta, double causality, double fs) {
    if (!(causality > 0.0) || type == CrossoverType::Brickwall || n_taps == 0 || type > CrossoverType::Bessel) {
        const Signal linear = design_crossover_fir(type, order, high_pass, n_taps, freq_hz, kaiser_beta, fs);
        return causality > 0.0 ? blend_causality(linear, causality) : linear;
    }
    freq_hz = designable_freq(freq_hz, fs);
    ZeroPoleGain filter = design_pass_zpk(crossover_prototype(type), order, high_pass, freq_hz, fs);
    const UnitCircleZeros zeros{.at_dc = static_cast<unsigned>(std::ranges::count(filter.zeros, 1.0)),
                                .at_nyquist = static_cast<unsigned>(std::ranges::count(filter.zeros, -1.0))};
    std::erase_if(filter.zeros, [](double zero) { return zero == 1.0 || zero == -1.0; });
    const std::size_t period = 4 * n_taps;
    const ComplexResponse response = zpk_frequency_response(filter, period, fs);
    std::vector<double> magnitudes(period / 2 + 1);
    std::transform(response.values.begin(), response.values.begin() + std::ssize(magnitudes), magnitudes.begin(),
                   bin_magnitude);
    return blend_causality_of_magnitudes(magnitudes, n_taps, causality, zeros);
}

Signal design_crossover_fir(const LP& lp, std::size_t chain_taps, double fs) {
    return design_side(lp, false, chain_taps, fs);
}

Signal design_crossover_fir(const HP& hp, std::size_t chain_taps, double fs) {
    return design_side(hp, true, chain_taps, fs);
}

} // namespace korvel::dsp
