#include "engine/response/filter_chain.h"

#include "base/numeric.h"
#include "dsp/design/iir_set.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <cmath>

namespace korvel::engine {
namespace {

/// The time constant of a filter's sharpest pole pair.
double decay_time_s(const dsp::IIRFilter& filter) {
    const auto of_pole = [](double q, double freq_hz) { return std::max(q, 0.5) / (dsp::pi * std::max(freq_hz, 1.0)); };
    switch (filter.filter_type) {
        using enum dsp::FilterType;
    case Peq:
    case LowShelf:
    case HighShelf:
        return of_pole(std::pow(10.0, std::max(filter.gain_db, 0.0) / 40.0) * std::abs(filter.q), filter.freq);
    case AsymLowShelf:
    case AsymHighShelf: return of_pole(std::abs(filter.q2), filter.freq2);
    case Allpass2: return of_pole(std::abs(filter.q), filter.freq);
    case Allpass1: return of_pole(0.5, filter.freq);
    default: return of_pole(0.5 / std::sin(dsp::pi / (2.0 * std::max(filter.order, 2u))), filter.freq);
    }
}

/// The squared magnitude of the sections, leaving out one that has a pole at this very frequency.
double sections_power(dsp::CascadeView sections, double freq_hz, double fs) {
    const dsp::Complex z1 = std::polar(1.0, -dsp::two_pi * freq_hz / fs);
    const dsp::Complex z2 = z1 * z1;
    double power = 1.0;
    for (const dsp::SecondOrderSection& section : sections) {
        const double denominator = std::norm(section.a0 + section.a1 * z1 + section.a2 * z2);
        if (denominator > 0.0)
            power *= std::norm(section.b0 + section.b1 * z1 + section.b2 * z2) / denominator;
    }
    return power;
}

} // namespace

dsp::Signal apply_filter_chain(dsp::SignalView signal, const FilterChain& chain) {
    dsp::Signal filtered = dsp::sosfilt(signal, chain.iir_sections);
    return chain.fir_taps.empty() ? filtered : dsp::fft_convolve(filtered, chain.fir_taps);
}

std::vector<double> biquad_cascade_power(const FilterChain& chain, std::span<const double> freqs_hz, double fs) {
    std::vector<double> powers(freqs_hz.size());
    for (std::size_t i = 0; i < powers.size(); ++i)
        powers[i] = sections_power(chain.iir_sections, freqs_hz[i], fs);
    if (chain.fir_taps.empty())
        return powers;

    // Bins at most 1 Hz apart.
    const std::vector<dsp::Complex> bins = dsp::rfft_next_pow2(chain.fir_taps, saturate_cast<std::size_t>(fs));
    const std::size_t last = bins.size() - 1;
    for (std::size_t i = 0; i < powers.size(); ++i)
        powers[i] *= std::norm(bins[std::min(round_to<std::size_t>(freqs_hz[i] * 2.0 * last / fs), last)]);
    return powers;
}

dsp::Cascade enabled_set_sections(bool enabled, std::span<const dsp::IIRFilter> filters, double fs) {
    return enabled ? dsp::iir_set_sections(filters, fs) : dsp::Cascade();
}

std::size_t iir_ring_padding(std::span<const dsp::IIRFilter> filters, double fs) {
    constexpr double time_constants = 16.0; // -139 dB.
    double slowest_s = 0.0;
    for (const dsp::IIRFilter& filter : filters) {
        if (filter.enabled)
            slowest_s = max_of(slowest_s, decay_time_s(filter));
    }
    return saturate_cast<std::size_t>(clamp_to(time_constants * slowest_s, 0.02, 10.0) * fs);
}

Samples fir_then_sections_ir(const Samples& fir, dsp::CascadeView sections, std::span<const dsp::IIRFilter> filters,
                             double fs) {
    if (sections.empty())
        return fir;
    dsp::Signal ir = fir.to_vector();
    ir.resize(ir.size() + iir_ring_padding(filters, fs));
    dsp::sosfilt_in_place(ir, sections);
    return ir;
}

dsp::Signal cascade_impulse_response(dsp::CascadeView sections, double duration_s, double fs) {
    dsp::Signal ir(round_to<std::size_t>(max_of(duration_s * fs, 1.0)));
    ir.front() = 1.0;
    dsp::sosfilt_in_place(ir, sections);
    return ir;
}

dsp::ResponseCurve cascade_frequency_response(dsp::CascadeView sections, std::size_t n_points, double fs) {
    const dsp::ComplexResponse transfer = dsp::cascade_complex_response(sections, n_points, fs);
    std::vector<double> phases(transfer.values.size());
    for (std::size_t i = 0; i < phases.size(); ++i)
        phases[i] = std::arg(transfer.values[i]);
    phases = dsp::unwrap_phase(phases);

    dsp::ResponseCurve response(phases.size());
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] = {transfer.freqs_hz[i], dsp::bin_magnitude(transfer.values[i]), phases[i]};
    return response;
}

Samples pre_iir_correction_impulse(dsp::CalculationOrder order, const Samples& magnitude, const Samples& phase) {
    const bool magnitude_first = !magnitude.empty() && stage_runs_before(order, dsp::Stage::Magnitude, dsp::Stage::Iir);
    const bool phase_first = !phase.empty() && stage_runs_before(order, dsp::Stage::Phase, dsp::Stage::Iir);
    if (magnitude_first && phase_first)
        return dsp::fft_convolve(magnitude, phase);
    if (magnitude_first)
        return magnitude;
    return phase_first ? phase : Samples();
}

} // namespace korvel::engine
