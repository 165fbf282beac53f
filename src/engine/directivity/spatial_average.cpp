#include "engine/directivity/spatial_average.h"

#include "dsp/signal/curve.h"
#include "engine/directivity/power_average.h"
#include "engine/response/curve_chain.h"

namespace korvel::engine {
namespace {

dsp::ResponseProvider provider_of(SpatialReference reference, std::vector<AngleSum> responses, double fs,
                                  std::size_t fft_len) {
    return [=, responses = std::move(responses)](dsp::CascadeView sections, dsp::SignalView fir) {
        const FilterChain filters{{sections.begin(), sections.end()}, dsp::Signal(fir.begin(), fir.end())};
        return spatial_average(reference, responses, filters, fs, fft_len);
    };
}

} // namespace

std::optional<dsp::Curve> listening_window_from_sums(std::span<const AngleSum> sums, const FilterChain& filters,
                                                     double fs, std::size_t fft_len) {
    constexpr std::size_t min_directions = 2;
    if (sums.size() < min_directions)
        return std::nullopt;
    PowerAverage average;
    for (const AngleCurve& curve : filtered_magnitudes(sums, filters, {fs, fft_len}))
        average.add(curve.magnitude_curve);
    return std::move(average).finish(min_directions);
}

std::optional<dsp::Curve> cta_curve_from_sums(const InRoomWeights& weights, std::span<const AngleSum> sums,
                                              const FilterChain& filters, double fs, std::size_t fft_len,
                                              dsp::CurveView revised_power) {
    const VirtualDriver source = filtered_magnitudes(sums, filters, {fs, fft_len});
    if (!source.empty() && !revised_power.empty() && is_revised(weights)) {
        const std::vector<double> gains = biquad_cascade_power(filters, dsp::curve_frequencies(revised_power), fs);
        const dsp::Curve power = smooth_response_curve(revised_power, gains, source.front().magnitude_curve);
        if (!power.empty())
            return weighted_in_room_response(source, weights, power);
    }
    return weighted_in_room_response(source, weights);
}

std::optional<dsp::Curve> spatial_average(SpatialReference reference, std::span<const AngleSum> responses,
                                          const FilterChain& filters, double fs, std::size_t fft_len) {
    switch (reference) {
        using enum SpatialReference;
    case OnAxis: break;
    case ListeningWindow: return listening_window_from_sums(responses, filters, fs, fft_len);
    case PredictedInRoom: return cta_curve_from_sums(pir_weights, responses, filters, fs, fft_len);
    case PredictedInRoomRevised: return cta_curve_from_sums(pir_revised_weights, responses, filters, fs, fft_len);
    }
    return std::nullopt;
}

dsp::ResponseProvider average_response_provider(const project::Driver& driver, SpatialReference reference, double fs,
                                                std::size_t fft_len) {
    if (reference == SpatialReference::OnAxis)
        return {};
    return provider_of(reference, rebuilt_responses(driver, scope_of(reference)), fs, fft_len);
}

dsp::ResponseProvider directivity_target_evaluator(std::span<const project::Driver> drivers, SpatialReference reference,
                                                   double fs, std::size_t fft_len) {
    if (reference == SpatialReference::OnAxis)
        return {};
    return provider_of(reference, angle_sums(drivers, scope_of(reference), fs), fs, fft_len);
}

dsp::Curve total_listening_window(std::span<const project::Driver> drivers, const GlobalFilterCopy& global_filters,
                                  const SpectrumSettings& spectrum) {
    std::optional<dsp::Curve> window = listening_window_from_sums(
        angle_sums(drivers, AngleScope::ListeningWindow, spectrum.fs), global_filters, spectrum.fs, spectrum.fft_len);
    return window ? magnitude_for_plot(std::move(*window), {.smoothing_oct = spectrum.smoothing_oct}) : dsp::Curve();
}

} // namespace korvel::engine
