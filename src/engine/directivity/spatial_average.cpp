#include "engine/directivity/spatial_average.h"

#include "dsp/signal/curve.h"
#include "engine/directivity/power_average.h"
#include "engine/directivity/revised_power.h"
#include "engine/response/curve_chain.h"

namespace korvel::engine {
namespace {

dsp::ResponseProvider provider_of(SpatialReference reference, std::vector<AngleSum> responses, double fs,
                                  std::size_t fft_len, std::optional<dsp::Curve> loudspeaker_power) {
    return [=, responses = std::move(responses)](dsp::CascadeView sections, dsp::SignalView fir) {
        const FilterChain filters{{sections.begin(), sections.end()}, dsp::Signal(fir.begin(), fir.end())};
        return spatial_average(reference, responses, filters, fs, fft_len,
                               loudspeaker_power ? LoudspeakerRevisedPower(*loudspeaker_power) : std::nullopt);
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
                                              LoudspeakerRevisedPower loudspeaker_power) {
    const VirtualDriver source = filtered_magnitudes(sums, filters, {fs, fft_len});
    if (source.empty() || !is_revised(weights))
        return weighted_in_room_response(source, weights);
    dsp::Curve power;
    if (!loudspeaker_power) {
        if (const std::optional<dsp::Curve> own = driver_sound_power_revised(source))
            power = smooth_response_curve(*own, {}, source.front().magnitude_curve);
    } else if (!loudspeaker_power->empty()) {
        const std::vector<double> gains = biquad_cascade_power(filters, dsp::curve_frequencies(*loudspeaker_power), fs);
        power = smooth_response_curve(*loudspeaker_power, gains, source.front().magnitude_curve);
    }
    return power.empty() ? weighted_in_room_response(source, weights)
                         : weighted_in_room_response(source, weights, power);
}

std::optional<dsp::Curve> spatial_average(SpatialReference reference, std::span<const AngleSum> responses,
                                          const FilterChain& filters, double fs, std::size_t fft_len,
                                          LoudspeakerRevisedPower loudspeaker_power) {
    switch (reference) {
        using enum SpatialReference;
    case OnAxis: break;
    case ListeningWindow: return listening_window_from_sums(responses, filters, fs, fft_len);
    case PredictedInRoom: return cta_curve_from_sums(pir_weights, responses, filters, fs, fft_len);
    case PredictedInRoomRevised:
        return cta_curve_from_sums(pir_revised_weights, responses, filters, fs, fft_len, loudspeaker_power);
    }
    return std::nullopt;
}

dsp::ResponseProvider average_response_provider(const project::Driver& driver, SpatialReference reference, double fs,
                                                std::size_t fft_len) {
    if (reference == SpatialReference::OnAxis)
        return {};
    return provider_of(reference, rebuilt_responses(driver, scope_of(reference)), fs, fft_len, std::nullopt);
}

dsp::ResponseProvider directivity_target_evaluator(const project::Project& project, SpatialReference reference,
                                                   double fs, std::size_t fft_len) {
    if (reference == SpatialReference::OnAxis)
        return {};
    dsp::Curve loudspeaker_power;
    if (reference == SpatialReference::PredictedInRoomRevised)
        loudspeaker_power = sound_power_revised_for_drivers(project);
    return provider_of(reference, angle_sums(project.drivers(), scope_of(reference), fs), fs, fft_len,
                       std::move(loudspeaker_power));
}

dsp::Curve total_listening_window(std::span<const project::Driver> drivers, const GlobalFilterCopy& global_filters,
                                  const SpectrumSettings& spectrum) {
    std::optional<dsp::Curve> window = listening_window_from_sums(
        angle_sums(drivers, AngleScope::ListeningWindow, spectrum.fs), global_filters, spectrum.fs, spectrum.fft_len);
    return window ? magnitude_for_plot(std::move(*window), {.smoothing_oct = spectrum.smoothing_oct}) : dsp::Curve();
}

} // namespace korvel::engine
