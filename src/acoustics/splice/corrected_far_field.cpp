#include "acoustics/splice/corrected_far_field.h"

#include "dsp/signal/fft.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/time_window.h"

#include <algorithm>
#include <cmath>

namespace korvel::acoustics {
namespace {

constexpr double sound_speed_mm_ms = 343.0;
constexpr double shortest_reflection_ms = 0.1;
// Half the fade of the short window and a quarter of a millisecond more: the cut stops before the reflection.
constexpr double cut_margin_ms = 0.5 + 0.25;
constexpr double cut_blend_start_hz = 707.1067811865474;
constexpr double cut_blend_stop_hz = 1414.213562373095;

dsp::SignalView first_samples(dsp::SignalView impulse) {
    return impulse.first(std::min(impulse.size(), far_field_length));
}

dsp::Signal rotated(dsp::Signal impulse, std::size_t lag) {
    std::ranges::rotate(impulse, impulse.end() - static_cast<std::ptrdiff_t>(lag % impulse.size()));
    return impulse;
}

/// The weighted centre of the driver cones, where the floor's reflection is reckoned from.
std::optional<Vec3> acoustic_centre(const project::SpliceProject& splice, const project::EnclosureGeometry& shape) {
    Vec3 sum;
    double weights = 0.0;
    for (const auto& element : splice.elements) {
        if (element.kind != project::NearFieldElementKind::Driver || !element.position)
            continue;
        const auto point = element_point_on_enclosure(*element.position, shape);
        if (!point)
            continue;
        const double w = std::max(element.sd_cm2, 1e-9);
        sum = sum + *point * w;
        weights += w;
    }
    if (weights <= 0.0)
        return std::nullopt;
    return sum * (1.0 / weights);
}

/// How much later the floor's reflection arrives than the direct sound, when it may be cut off.
std::optional<double> reflection_delay_ms(const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                                          const project::Enclosure& enclosure, double horizontal_deg,
                                          double vertical_deg) {
    if ((vertical_deg != 0.0 && enclosure.vertical.source != project::PoseSource::Turntable) ||
        enclosure.horizontal.mic_on_floor)
        return std::nullopt;
    const auto centre = acoustic_centre(splice, shape);
    const auto floor_y = splice_floor_plane_mm(splice);
    if (!centre || !floor_y)
        return std::nullopt;
    const Vec3 microphone = measurement_frame(splice, shape, horizontal_deg, vertical_deg).microphone;
    const double delay_ms =
        (length(microphone - floor_image(*centre, *floor_y)) - length(microphone - *centre)) / sound_speed_mm_ms;
    if (!(delay_ms > shortest_reflection_ms))
        return std::nullopt;
    return delay_ms;
}

/// The driver's enclosure when it stands at a known height over the floor.
const project::Enclosure* floor_enclosure(const project::SpliceProject& splice) {
    const project::Enclosure* enclosure =
        splice.geometry_snapshot
            ? splice.geometry_snapshot->geometry.find_enclosure(splice.geometry_snapshot->enclosure_id)
            : nullptr;
    return enclosure && enclosure->floor_mm && splice.geometry ? enclosure : nullptr;
}

} // namespace

bool floor_corrected(const project::SpliceProject& splice) {
    return floor_enclosure(splice) != nullptr;
}

std::optional<FarFieldSpectrum> corrected_far_field_spectrum(const PreparedPrediction& prediction,
                                                             const project::SpliceProject& splice,
                                                             dsp::SignalView far_field, double fs, double start_ms,
                                                             double stop_ms, double horizontal_deg, double vertical_deg,
                                                             const DirectionPrediction* known) {
    const dsp::SignalView impulse = first_samples(far_field);
    const project::Enclosure* enclosure = floor_enclosure(splice);
    if (!enclosure)
        return windowed_far_field_spectrum(impulse, fs, start_ms, stop_ms);

    const DirectionPrediction computed =
        known ? DirectionPrediction{} : prediction.predict_with_floor(horizontal_deg, vertical_deg);
    const std::vector<dsp::Complex>& free_field = known ? known->free : computed.free;
    const std::vector<dsp::Complex>& over_floor = known ? known->over_floor : computed.over_floor;
    auto measured = windowed_far_field_spectrum(impulse, fs, start_ms, stop_ms);
    if (!measured)
        return std::nullopt;
    const auto lag = cross_correlation_lag(over_floor, *measured);
    if (!lag)
        return std::nullopt;
    const dsp::Signal over_floor_impulse = rotated(spectrum_to_impulse(over_floor), *lag);
    const auto windowed_free =
        windowed_far_field_spectrum(rotated(spectrum_to_impulse(free_field), *lag), fs, start_ms, stop_ms);
    const auto windowed_floor = windowed_far_field_spectrum(over_floor_impulse, fs, start_ms, stop_ms);
    if (!windowed_free || !windowed_floor)
        return std::nullopt;

    FarFieldSpectrum corrected = std::move(*measured);
    const std::size_t count = std::min({corrected.size(), windowed_free->size(), windowed_floor->size()});
    for (std::size_t i = 0; i < count; ++i) {
        const dsp::Complex without = (*windowed_free)[i];
        const dsp::Complex with = (*windowed_floor)[i];
        const double without_magnitude = dsp::bin_magnitude(without);
        const double with_magnitude = dsp::bin_magnitude(with);
        if (!(with_magnitude > 1e-12) || !std::isfinite(with_magnitude) || !std::isfinite(without_magnitude))
            continue;
        // The ratio's magnitude, bounded, turned by the difference of the two phases; a silent bin has phase 0.
        const dsp::Complex turn = (without_magnitude > 0.0 ? without / without_magnitude : dsp::Complex(1.0)) *
                                  std::conj(with) / with_magnitude;
        corrected[i] *= std::clamp(without_magnitude / with_magnitude, 0.25, 4.0) * turn;
    }

    const auto delay_ms = reflection_delay_ms(splice, *splice.geometry, *enclosure, horizontal_deg, vertical_deg);
    if (!delay_ms)
        return corrected;
    const double cut_ms = *delay_ms + peak_time_ms(over_floor_impulse, fs) - cut_margin_ms;
    if (cut_ms >= stop_ms || cut_ms <= start_ms)
        return corrected;
    const auto reflection_free = windowed_far_field_spectrum(impulse, fs, start_ms, cut_ms);
    if (!reflection_free)
        return corrected;
    return blend_spectra(corrected, *reflection_free, fs / static_cast<double>(far_field_length), cut_blend_start_hz,
                         cut_blend_stop_hz);
}

std::optional<dsp::ResponseCurve> corrected_far_field_response(const PreparedPrediction& prediction,
                                                               const project::SpliceProject& splice,
                                                               dsp::SignalView far_field, double fs, double start_ms,
                                                               double stop_ms, double horizontal_deg,
                                                               double vertical_deg) {
    if (!floor_enclosure(splice))
        return windowed_far_field_response(first_samples(far_field), fs, start_ms, stop_ms);
    const auto corrected = corrected_far_field_spectrum(prediction, splice, far_field, fs, start_ms, stop_ms,
                                                        horizontal_deg, vertical_deg);
    if (!corrected)
        return std::nullopt;
    return dsp::bins_to_response(*corrected, fs / static_cast<double>(far_field_length));
}

std::optional<dsp::ResponseCurve> corrected_far_field_response(const project::SpliceProject& splice,
                                                               const std::optional<project::EnclosureGeometry>& shape,
                                                               dsp::SignalView far_field, double fs, double start_ms,
                                                               double stop_ms, double horizontal_deg,
                                                               double vertical_deg) {
    const bool floor_used = splice.geometry_snapshot && splice_floor_plane_mm(splice) && shape;
    if (!floor_used)
        return windowed_far_field_response(first_samples(far_field), fs, start_ms, stop_ms);
    const PreparedPrediction prediction(splice, shape, prediction_solves(splice, shape));
    return corrected_far_field_response(prediction, splice, far_field, fs, start_ms, stop_ms, horizontal_deg,
                                        vertical_deg);
}

} // namespace korvel::acoustics
