#include "dsp/design/fir_chain.h"

#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/design/crossover_fir.h"
#include "dsp/design/crossover_settings.h"
#include "dsp/design/fir_length.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/kaiser.h"
#include "dsp/signal/levels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvel::dsp {

namespace {

/// The room that causal parts may add to a working chain, in multiples of the final length.
constexpr std::size_t max_room_factor = 8;

/// The share of each side of the peak that the final window leaves alone.
constexpr double final_window_flat_share = 0.8;

/// The component's taps at its causality.
Signal at_causality(const FirComponent& component) {
    const auto& [taps, causality, prototype] = component;
    if (!(causality > 0.0))
        return {taps.begin(), taps.end()};
    if (!prototype)
        return blend_causality(taps, causality);
    const CrossoverSettings& settings = prototype->settings;
    return design_causal_crossover_fir(settings.type_index, settings.order, prototype->high_pass, taps.size(),
                                       settings.freq, settings.kaiser_beta, causality, prototype->fs);
}

/// The full convolution of the components, each at its causality.
std::vector<double> convolve_components(std::span<const FirComponent> components) {
    std::vector<Signal> kernels =
        parallel_map(components.size(), [&](std::size_t i) { return at_causality(components[i]); });
    if (kernels.empty()) {
        return {1.0};
    }
    std::vector<double> product = std::move(kernels.front());
    for (const std::vector<double>& kernel : std::span(kernels).subspan(1)) {
        product = fft_convolve(product, kernel);
    }
    return product;
}

/// `length` samples of a signal from `start` on, with zeros wherever that lies outside the signal.
std::vector<double> excerpt(std::span<const double> signal, std::ptrdiff_t start, std::size_t length) {
    std::vector<double> samples(length, 0.0);
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(start, 0);
    const std::ptrdiff_t last = std::min(start + std::ssize(samples), std::ssize(signal));
    if (first < last) {
        std::copy(signal.begin() + first, signal.begin() + last, samples.begin() + (first - start));
    }
    return samples;
}

std::ptrdiff_t signed_centre(std::size_t n_taps) {
    return static_cast<std::ptrdiff_t>(centre_index(n_taps));
}

void delay_cyclically(std::vector<double>& chain, std::int64_t samples) {
    const std::int64_t length = std::ssize(chain);
    std::ranges::rotate(chain, chain.end() - (samples % length + length) % length);
}

std::int64_t delay_in_samples(double delay_ms, double fs) {
    return round_to<std::int64_t>(delay_ms / 1000.0 * fs);
}

/// The extra room that one causal part needs, in multiples of the final length.
double causal_room(double causality) {
    return causality > 0.0 ? 0.65 * causality + 0.35 : 0.0;
}

std::size_t room_in_taps(double room, std::size_t n_taps) {
    return std::min(round_to<std::size_t>(room * static_cast<double>(n_taps)), max_room_factor * n_taps);
}

/// The parts of a chain that are present.
struct Components {
    std::vector<FirComponent> list;
    bool any_short = false; ///< Parts of different lengths are placed; those of the full length are centred.

    void add(const FirComponent& component, std::size_t own_taps, std::size_t chain_taps) {
        if (!component.taps.empty()) {
            list.push_back(component);
            any_short |= own_tap_count(own_taps, chain_taps) < chain_taps;
        }
    }

    void add_corrections(const COR& cor, std::span<const double> magnitude_fir, std::span<const double> phase_fir,
                         std::size_t chain_taps) {
        if (cor.mag_enabled) {
            add({magnitude_fir, cor.causality}, cor.mag_n_taps, chain_taps);
        }
        if (cor.phase_enabled) {
            add({phase_fir, 0.0}, cor.phase_n_taps, chain_taps);
        }
    }
};

/// Moves the peak to where the share of the taps before it equals the share of the log energy before it.
/// A logarithmic measure weighs the length of the ringing on each side, and not its level.
void align_by_log_energy(std::vector<double>& chain, std::size_t n_taps) {
    const std::size_t peak = last_peak_index(chain);
    if (chain[peak] == 0.0) {
        return;
    }
    std::vector<double> energy(chain.size());
    std::ranges::transform(chain, energy.begin(), [](double x) { return std::log(x * x + 1e-12); });
    const double floor = energy[first_argmin(energy).value_or(0)];
    const auto sum_above_floor = [&](std::size_t count) {
        return std::accumulate(energy.data(), energy.data() + count, 0.0,
                               [floor](double sum, double level) { return sum + (level - floor); });
    };
    const double before = std::clamp(sum_above_floor(peak) / std::fmax(sum_above_floor(chain.size()), 1e-30), 0.0, 1.0);
    const auto length = static_cast<double>(n_taps);
    const std::size_t tap = std::min(round_to<std::size_t>(before * length), n_taps - 1);
    const std::size_t target = tap + centre_index(chain.size()) - centre_index(n_taps);
    delay_cyclically(chain, static_cast<std::int64_t>(target) - static_cast<std::int64_t>(peak));
    log::debug("[fir chain] Log-energy-based alignment: pre_energy={:.1}%, peak positioned at tap {}/{} ({:.1}%)",
               before * 100.0, tap, n_taps, static_cast<double>(tap) / length * 100.0);
}

/// Combines full-length components centre on centre, in a chain long enough to lose none of their taps.
std::vector<double> centred_driver_fir(const FirChainInput& input, std::span<const FirComponent> components) {
    double room = input.correction_on && !input.magnitude_fir.empty() ? causal_room(input.cor.causality) : 0.0;
    for (const FirComponent& crossover : {input.low_pass, input.high_pass}) {
        room += crossover.taps.empty() ? 0.0 : causal_room(crossover.causality);
    }
    std::size_t total_length = 0;
    std::ptrdiff_t centre = 0;
    for (const FirComponent& component : components) {
        total_length += component.taps.size();
        centre += signed_centre(component.taps.size());
    }
    const std::size_t length = input.n_taps + std::max(room_in_taps(room, input.n_taps), total_length);
    std::vector<double> chain = excerpt(convolve_components(components), centre - signed_centre(length), length);

    const bool any_causal = std::ranges::any_of(components, [](const FirComponent& c) { return c.causality != 0.0; });
    if (input.causal_alignment && components.size() >= 2 && any_causal) {
        align_by_log_energy(chain, input.n_taps);
    }
    delay_cyclically(chain, delay_in_samples(input.correction_delay_ms, input.fs));
    return excerpt(chain, signed_centre(length) - signed_centre(input.n_taps), input.n_taps);
}

/// Combines the full-length global corrections into an odd number of taps.
std::vector<double> centred_global_fir(std::span<const FirComponent> components, double causality, double phase_amount,
                                       std::size_t n_taps, std::int64_t delay_samples) {
    const double room = causal_room(causality) + causal_room(std::min(phase_amount, 1.0));
    const std::size_t length = n_taps + (room > 0.0 ? std::max(room_in_taps(room, n_taps), n_taps / 2) : 0);
    const std::vector<double> product = convolve_components(components);
    std::vector<double> chain = excerpt(product, -signed_centre(length), length + product.size() - 1);
    if (components.size() == 2 && causality > 0.0) {
        // The phase part rings before its peak, so give back the lead that the causal magnitude part took.
        delay_cyclically(chain, saturate_cast<std::int64_t>(causality * static_cast<double>(n_taps) * 0.5));
    }
    delay_cyclically(chain, delay_samples);
    return excerpt(chain, static_cast<std::ptrdiff_t>(chain.size() / 2 - n_taps / 2), n_taps);
}

} // namespace

FirChainOutput design_driver_fir(const FirChainInput& input) {
    if (input.n_taps == 0) {
        return {};
    }
    Components components;
    if (input.correction_on) {
        components.add_corrections(input.cor, input.magnitude_fir, input.phase_fir, input.n_taps);
    }
    components.add(input.low_pass, input.low_pass.taps.size(), input.n_taps);
    components.add(input.high_pass, input.high_pass.taps.size(), input.n_taps);

    FirChainOutput output;
    output.taps = components.any_short ? combine_fir_components(components.list, input.n_taps,
                                                                delay_in_samples(input.correction_delay_ms, input.fs))
                                       : centred_driver_fir(input, components.list);
    output.peak_ms = static_cast<double>(last_peak_index(output.taps)) / input.fs * 1000.0;
    apply_final_window(output.taps, input.final_window_beta);
    return output;
}

std::optional<std::vector<double>> design_fir(const COR& cor, std::span<const double> magnitude_fir,
                                              std::span<const double> phase_fir, std::size_t n_taps, double fs,
                                              double final_window_beta) {
    Components components;
    components.add_corrections(cor, magnitude_fir, phase_fir, n_taps);
    if (n_taps == 0 || components.list.empty()) {
        return std::nullopt;
    }
    const std::int64_t delay_samples = delay_in_samples(cor.fir_comp_delay_ms, fs);
    const double causality = cor.mag_enabled && !magnitude_fir.empty() ? cor.causality : 0.0;
    const double phase_amount = cor.phase_enabled && !phase_fir.empty() ? cor.phase_amount : 0.0;
    std::vector<double> taps = components.any_short ? combine_fir_components(components.list, n_taps, delay_samples)
                                                    : centred_global_fir(components.list, causality, phase_amount,
                                                                         odd_tap_count(n_taps), delay_samples);
    apply_final_window(taps, final_window_beta);
    taps.resize(n_taps, 0.0);
    return taps;
}

std::vector<double> combine_fir_components(std::span<const FirComponent> components, std::size_t n_out,
                                           std::int64_t delay_samples) {
    std::ptrdiff_t peak = 0;
    for (const auto& [taps, causality, prototype] : components) {
        // Where blend_causality() leaves the main tap.
        const double blended_peak = std::fmax(static_cast<double>(taps.size()) * (1.0 - causality) * 0.5, 0.0);
        peak += causality > 0.0 ? round_to<std::ptrdiff_t>(blended_peak) + 1 : signed_centre(taps.size());
    }
    const std::vector<double> product = convolve_components(components);
    const auto reach = static_cast<std::int64_t>(product.size() + n_out);
    const std::ptrdiff_t start = std::max<std::ptrdiff_t>(peak - signed_centre(n_out), 0);
    return excerpt(product, start - std::clamp(delay_samples, -reach, reach), n_out);
}

void apply_final_window(std::span<double> taps, double beta) {
    if (taps.size() < 2 || !(beta > 0.0)) {
        return;
    }
    const std::size_t peak = first_peak_index(taps);
    const double scale = bessel_i0(beta);
    for (std::size_t i = 0; i < taps.size(); ++i) {
        if (i == peak) {
            continue;
        }
        const double distance = i < peak ? static_cast<double>(peak - i) / static_cast<double>(peak)
                                         : static_cast<double>(i - peak) / static_cast<double>(taps.size() - 1 - peak);
        const double flank = (distance - final_window_flat_share) / (1.0 - final_window_flat_share);
        if (flank > 0.0) {
            taps[i] *= bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - flank * flank))) / scale;
        }
    }
}

} // namespace korvel::dsp
