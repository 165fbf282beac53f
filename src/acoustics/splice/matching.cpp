#include "acoustics/splice/matching.h"

#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/coupling_elements.h"
#include "acoustics/splice/expected_arrivals.h"
#include "acoustics/splice/far_field.h"
#include "acoustics/splice/splice_solves.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fir.h"
#include "dsp/signal/noise_floor.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/time_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ranges>

namespace korvel::acoustics {
namespace {

constexpr double lowest_hz = 5.0;
constexpr double highest_hz = 1000.0;
constexpr std::size_t sync_filter_taps = 10'001;
constexpr double pi = std::numbers::pi;
constexpr double lowest_level_band_hz = 30.0;
constexpr double level_band_ceiling_hz = 150.0;

/// The phase of a curve at `freq_hz`, linear between the points around it; nothing outside the curve.
std::optional<double> phase_at(const dsp::Curve& phase, double freq_hz) {
    const auto above = std::ranges::find_if(phase, [&](const dsp::CurvePoint& p) { return p.freq_hz >= freq_hz; });
    if (phase.empty() || freq_hz <= phase.front().freq_hz || above == phase.end())
        return std::nullopt;
    const dsp::CurvePoint& high = *above;
    const dsp::CurvePoint& low = *(above - 1);
    const double span = high.freq_hz - low.freq_hz;
    const double t = span < 1e-12 ? 0.0 : (freq_hz - low.freq_hz) / span;
    return low.value + t * (high.value - low.value);
}

/// The smoothed, unwrapped phase of the points of a response at `indices`.
dsp::Curve smoothed_phase(dsp::ResponseView response, std::span<const std::size_t> indices) {
    std::vector<double> phases;
    for (const std::size_t i : indices)
        phases.push_back(response[i].phase_rad);
    const std::vector<double> unwrapped = dsp::unwrap_phase(phases);
    dsp::Curve curve;
    for (std::size_t j = 0; j < indices.size(); ++j)
        curve.push_back({response[indices[j]].freq_hz, unwrapped[j]});
    return dsp::smooth_phase_detrended(std::move(curve), 1.0 / 6.0);
}

/// The time that makes the two phases cross at the band's centre, within a quarter period; 0 otherwise.
double fine_time_offset_ms(dsp::ResponseView prediction, dsp::ResponseView far, double low_hz, double high_hz) {
    std::vector<std::size_t> indices;
    std::size_t inside = 0;
    for (std::size_t i = 0; i < std::min(prediction.size(), far.size()); ++i) {
        const double f = prediction[i].freq_hz;
        if (f >= low_hz / 1.5 && f <= 1.5 * high_hz) {
            indices.push_back(i);
            inside += f >= low_hz && f <= high_hz ? 1 : 0;
        }
    }
    if (inside <= 3)
        return 0.0;
    const double centre_hz = std::sqrt(low_hz * high_hz);
    const auto predicted = phase_at(smoothed_phase(prediction, indices), centre_hz);
    const auto measured = phase_at(smoothed_phase(far, indices), centre_hz);
    if (!predicted || !measured)
        return 0.0;
    double delta = std::fmod(*predicted - *measured + pi, 2.0 * pi);
    if (delta < 0.0)
        delta += 2.0 * pi;
    delta -= pi;
    const double offset_ms = delta / (2.0 * pi * centre_hz) * 1000.0;
    return std::abs(offset_ms) <= 250.0 / std::max(centre_hz, 1.0) ? offset_ms : 0.0;
}

dsp::SignalView first_samples(dsp::SignalView impulse) {
    return impulse.first(std::min(impulse.size(), far_field_length));
}

} // namespace

project::SpliceProject with_windowed_captures(project::SpliceProject splice) {
    for (auto& element : splice.elements) {
        if (element.working_capture.empty() && !element.raw_ir.empty() && element.sample_rate != 0)
            element.working_capture =
                Samples(dsp::apply_time_window(element.raw_ir.span(), false, element.window_start_ms,
                                               element.window_stop_ms, static_cast<double>(element.sample_rate)));
    }
    return splice;
}

std::optional<double> auto_time_offset(dsp::ResponseView prediction, dsp::SignalView far_field,
                                       const std::optional<dsp::ResponseCurve>& far_response, double start_ms,
                                       double stop_ms, double low_hz, double high_hz, double fs) {
    if (!(fs > 0.0) || !(start_ms < stop_ms))
        return std::nullopt;
    const auto lag = cross_correlation_lag(prediction, far_field, fs, start_ms, stop_ms);
    if (!lag)
        return std::nullopt;
    const double signed_lag =
        *lag < far_field_length / 2 + 1 ? static_cast<double>(*lag) : static_cast<double>(*lag) - far_field_length;
    const double coarse_ms = signed_lag / fs * 1000.0;
    if (prediction.size() <= far_field_length / 2)
        return coarse_ms;

    dsp::ResponseCurve delayed(prediction.begin(), prediction.end());
    for (auto& point : delayed)
        point.phase_rad -= 2.0 * pi * point.freq_hz * coarse_ms / 1000.0;
    const auto windowed = windowed_far_field_response(response_to_impulse(delayed), fs, start_ms, stop_ms);
    const auto far =
        far_response ? far_response : windowed_far_field_response(first_samples(far_field), fs, start_ms, stop_ms);
    if (!windowed || !far)
        return std::nullopt;
    return coarse_ms + fine_time_offset_ms(*windowed, *far, low_hz, high_hz);
}

std::pair<double, double> allowed_blend_range(const project::SpliceProject& splice, dsp::SignalView far_field,
                                              double fs) {
    return allowed_blend_range(splice, blend_range_limits(splice, far_field, fs));
}

std::pair<double, double> allowed_blend_range(const project::SpliceProject& splice, const BlendRangeLimits& limits) {
    auto [low, high] = splice.blend_range_unlocked ? std::pair{lowest_hz, highest_hz} : valid_blend_range(limits);
    if (low > high)
        low = high = (low + high) / 2.0;
    return {low, high};
}

std::pair<double, double> clamped_transition_band(const project::SpliceProject& splice,
                                                  std::pair<double, double> range) {
    // The ends are met beforehand, so that the clamp's bounds never cross.
    const auto [low, high] = range;
    const double start = std::clamp(splice.transition_start_hz, low, high);
    const double clamped_stop = std::clamp(splice.transition_stop_hz, low, high);
    const double least_stop = 1.01 * start;
    return {start, std::isnan(least_stop) ? clamped_stop : std::max(clamped_stop, least_stop)};
}

std::optional<double> median_level_offset(dsp::ResponseView first, dsp::ResponseView second, double low_hz,
                                          double high_hz) {
    std::vector<double> offsets;
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
        const double f = first[i].freq_hz;
        if (f >= low_hz && f <= high_hz && first[i].magnitude > 1e-12 && second[i].magnitude > 1e-12)
            offsets.push_back(20.0 * std::log10(second[i].magnitude / first[i].magnitude));
    }
    if (offsets.size() < 4)
        return std::nullopt;
    std::ranges::sort(offsets);
    const std::size_t middle = offsets.size() / 2;
    return offsets.size() % 2 == 1 ? offsets[middle] : (offsets[middle - 1] + offsets[middle]) / 2.0;
}

std::optional<double> lowest_element_top_hz(const project::SpliceProject& splice) {
    std::optional<double> lowest;
    for (const auto& element : splice.elements) {
        if (element.working_capture.empty() || !element.position || !(element.sd_cm2 > 0.0))
            continue;
        const double top = element_top_frequency_hz(element);
        if (std::isfinite(top) && top > 0.0)
            lowest = std::min(lowest.value_or(top), top);
    }
    return lowest;
}

bool far_field_window_reads_response(const project::SpliceProject& splice, dsp::SignalView far_field, double fs) {
    if (far_field.empty() || !(fs > 0.0))
        return false;
    return dsp::window_lets_response_through(far_field,
                                             dsp::apply_time_window(far_field, false, splice.far_field_window_start_ms,
                                                                    splice.far_field_window_stop_ms, fs));
}

BlendRangeLimits blend_range_limits(const project::SpliceProject& splice, dsp::SignalView far_field, double fs) {
    if (far_field.empty() || !(fs > 0.0))
        return blend_range_limits(splice, std::nullopt);
    return blend_range_limits(splice, peak_time_ms(far_field, fs),
                              far_field_window_reads_response(splice, far_field, fs));
}

BlendRangeLimits blend_range_limits(const project::SpliceProject& splice, std::optional<double> far_field_peak_ms,
                                    bool window_reads_response) {
    BlendRangeLimits limits{.near_field_ceiling_hz = lowest_element_top_hz(splice)};
    if (far_field_peak_ms) {
        const double usable_ms =
            splice.far_field_window_stop_ms - std::max(splice.far_field_window_start_ms, *far_field_peak_ms);
        // A window that closes before the peak, or opens after the response has sunk into the noise, reads no band of
        // the far field at all.
        limits.window_floor_hz =
            usable_ms > 0.0 && window_reads_response ? 1000.0 / usable_ms : std::numeric_limits<double>::infinity();
    }
    if (splice.far_field_ref && splice.far_field_boundary_mm) {
        const auto delay_ms =
            nearest_surface_reflection_ms(splice.far_field_ref->mic_distance_mm, *splice.far_field_boundary_mm);
        if (delay_ms && *delay_ms > 0.0)
            limits.reflection_floor_hz = 1000.0 / *delay_ms;
    }
    return limits;
}

std::optional<double> BlendRangeLimits::far_field_floor_hz() const {
    if (reflection_floor_hz)
        return std::max(*reflection_floor_hz, window_floor_hz.value_or(0.0));
    return window_floor_hz;
}

bool BlendRangeLimits::limited_by_reflection() const {
    return reflection_floor_hz && (!window_floor_hz || *reflection_floor_hz >= *window_floor_hz);
}

std::pair<double, double> valid_blend_range(const project::SpliceProject& splice, dsp::SignalView far_field,
                                            double fs) {
    return valid_blend_range(blend_range_limits(splice, far_field, fs));
}

std::pair<double, double> valid_blend_range(const BlendRangeLimits& limits) {
    const std::optional<double> floor = limits.far_field_floor_hz();
    // An infinite floor, of a far-field window that reads nothing, leaves no band.
    const double low = floor && !std::isnan(*floor) ? std::min(std::max(*floor, lowest_hz), highest_hz) : lowest_hz;
    const double high = std::clamp(limits.near_field_ceiling_hz.value_or(highest_hz), lowest_hz, highest_hz);
    return {low, high};
}

double far_field_lowest_read_hz() {
    return highest_hz;
}

double level_band_floor_hz(const project::SpliceProject& splice, double lower_bound_hz) {
    const double sweep_start =
        std::isnan(splice.sweep_params.start_freq) ? lower_bound_hz : splice.sweep_params.start_freq;
    return std::max(lowest_level_band_hz, 1.5 * std::max({lower_bound_hz, sweep_start, 0.0}));
}

std::optional<std::pair<double, double>> low_frequency_level_band(const project::SpliceProject& splice,
                                                                  double lower_bound_hz) {
    const double low = level_band_floor_hz(splice, lower_bound_hz);
    const double high = std::min(level_band_ceiling_hz, lowest_element_top_hz(with_windowed_captures(splice))
                                                            .transform([](double top) { return top / 3.0; })
                                                            .value_or(level_band_ceiling_hz));
    if (!(high >= std::numbers::sqrt2 * low))
        return std::nullopt;
    return std::pair{low, high};
}

void auto_sync_elements(project::SpliceProject& splice, double lowpass_hz) {
    std::vector<project::NearFieldElement*> candidates;
    for (auto& element : splice.elements)
        if (!element.raw_ir.empty() && element.sample_rate != 0)
            candidates.push_back(&element);
    if (candidates.size() < 2)
        return;
    const project::NearFieldElement& reference = *candidates.front();
    const auto fs = static_cast<double>(reference.sample_rate);
    const dsp::Signal filter = dsp::butterworth_lowpass_fir_min_phase(sync_filter_taps, 4, lowpass_hz, fs);
    const auto reference_arrival = dsp::first_arrival_time(reference.raw_ir.span(), filter, fs);
    if (!reference_arrival)
        return;
    for (auto* element : candidates | std::views::drop(1)) {
        if (element->sample_rate != reference.sample_rate)
            continue;
        if (const auto arrival = dsp::first_arrival_time(element->raw_ir.span(), filter, fs))
            element->manual_sync_offset_ms = (*reference_arrival - *arrival) * 1000.0 + reference.manual_sync_offset_ms;
    }
}

} // namespace korvel::acoustics
