#include "ui/graphs/model/phase_processing.h"

#include "base/numeric.h"
#include "dsp/signal/statistics.h"
#include "dsp/signal/units.h"
#include "engine/response/band_edges.h"
#include "engine/response/phase_view.h"

namespace korvel::ui {
namespace {

constexpr gui::PlotRange audible_hz{20, 20'000};

/// The value of the point nearest to a frequency; the first one on a tie.
double nearest_value(dsp::CurveView curve, double freq_hz) {
    const auto distance = [&](const dsp::CurvePoint& point) { return std::abs(point.freq_hz - freq_hz); };
    return curve[first_argmin(curve, distance).value_or(0)].value;
}

double value_at(dsp::CurveView curve, double freq_hz) {
    for (std::size_t index = 1; index < curve.size(); ++index) {
        const dsp::CurvePoint& below = curve[index - 1];
        const dsp::CurvePoint& above = curve[index];
        if (below.freq_hz < above.freq_hz && below.freq_hz <= freq_hz && freq_hz <= above.freq_hz)
            return std::lerp(below.value, above.value, (freq_hz - below.freq_hz) / (above.freq_hz - below.freq_hz));
    }
    return nearest_value(curve, freq_hz);
}

double median_distance(dsp::CurveView curve, dsp::CurveView reference, const gui::PlotRange& band_hz) {
    const bool ascending = std::ranges::is_sorted(reference, {}, &dsp::CurvePoint::freq_hz);
    std::vector<double> distances;
    for (const auto& [freq_hz, value] : curve) {
        if (!band_hz.contains(freq_hz))
            continue;
        dsp::CurveView candidates = reference;
        if (ascending) {
            const auto above = std::ranges::lower_bound(reference, freq_hz, {}, &dsp::CurvePoint::freq_hz);
            candidates = {above - (above != reference.begin()), above + (above != reference.end())};
        }
        distances.push_back(nearest_value(candidates, freq_hz) - value);
    }
    return distances.empty() ? 0 : dsp::element_of_rank(distances, distances.size() / 2);
}

} // namespace

gui::PlotRange crossover_band(const project::Driver& driver) {
    const dsp::CrossoverCorners corners = engine::driver_crossover_corners(driver);
    return {corners.high_pass ? corners.high_pass->freq_hz : audible_hz.min,
            corners.low_pass ? corners.low_pass->freq_hz : audible_hz.max};
}

std::optional<gui::PlotRange> combined_crossover_band(std::span<const project::Driver> drivers) {
    gui::PlotRange high_passes;
    gui::PlotRange low_passes;
    for (const project::Driver& driver : drivers) {
        const auto corners = driver.enabled ? engine::driver_crossover_corners(driver) : dsp::CrossoverCorners{};
        if (corners.high_pass)
            high_passes.include(corners.high_pass->freq_hz);
        if (corners.low_pass)
            low_passes.include(corners.low_pass->freq_hz);
    }
    const bool has_lower = std::isfinite(high_passes.min);
    const bool has_upper = std::isfinite(low_passes.max);
    if (!has_lower && !has_upper)
        return std::nullopt;
    return gui::PlotRange{has_lower ? high_passes.min : audible_hz.min, has_upper ? low_passes.max : audible_hz.max};
}

dsp::Curve without_delay(dsp::CurveView phase_deg, double slope, const gui::PlotRange& window_hz) {
    return engine::without_delay(phase_deg, slope, window_hz.min, window_hz.max);
}

double whole_turn_offset(dsp::CurveView phase_deg, const std::optional<gui::PlotRange>& band_hz) {
    if (phase_deg.empty())
        return 0;
    const gui::PlotRange band = band_hz.value_or(audible_hz);
    const double middle_hz = std::abs(band.span()) < 1 ? band.min : std::sqrt(band.min * band.max);
    return 360 * std::round(value_at(phase_deg, clamp_to(middle_hz, audible_hz.min, audible_hz.max)) / 360);
}

std::vector<gui::PlotPoint> phase_curve_points(dsp::CurveView phase_deg, const PhaseTreatment& treatment) {
    double shift_deg = treatment.unwrapped ? -treatment.offset_deg : 0;
    if (treatment.unwrapped && !treatment.reference.empty())
        shift_deg += median_distance(without_delay(phase_deg, treatment.slope, treatment.window_hz),
                                     treatment.reference, treatment.band_hz.value_or(treatment.window_hz));

    const double removed_slope = treatment.time_centred ? treatment.slope : 0;
    std::vector<gui::PlotPoint> points;
    for (const auto& [x, value] : engine::delay_removed_points(phase_deg, removed_slope, treatment.window_hz.min,
                                                               treatment.window_hz.max, treatment.unwrapped))
        points.push_back({x, value + shift_deg});
    return points;
}

} // namespace korvel::ui
