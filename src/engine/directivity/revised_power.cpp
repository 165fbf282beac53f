#include "engine/directivity/revised_power.h"

#include "acoustics/directivity/revised_sound_power.h"
#include "acoustics/geometry/point_sources.h"
#include "dsp/signal/curve.h"

#include <algorithm>

namespace korvel::engine {

dsp::Curve sound_power_revised_for_drivers(const project::Project& project) {
    std::vector<acoustics::RevisedWay> ways;
    for (const project::Driver& driver : project.drivers()) {
        if (!driver.enabled)
            continue;
        const auto on_axis = std::ranges::find_if(driver.measurements, &project::MeasuredInput::is_on_axis);
        if (on_axis == driver.measurements.end() || on_axis->filtered_ir.empty())
            continue;
        const auto position =
            acoustics::element_point_sources(project.speaker_geometry, driver.enclosure_id, driver.radiators);
        if (!position)
            return {};
        acoustics::RevisedWay way{.position_m = *position, .on_axis_ir = on_axis->filtered_ir.span()};
        for (const project::OffAxisMeasurement& measurement : driver.measurements)
            way.curves.push_back({static_cast<double>(measurement.horizontal_angle),
                                  static_cast<double>(measurement.vertical_angle), measurement.filtered_magnitude});
        ways.push_back(std::move(way));
    }
    if (ways.empty())
        return {};
    return acoustics::compute_sound_power_revised(ways, static_cast<double>(project.sample_rate()))
        .value_or(dsp::Curve());
}

dsp::Curve filtered_sound_power_revised(const project::Project& project, const GlobalFilterCopy& global_filters,
                                        dsp::CurveView grid) {
    const dsp::Curve raw = sound_power_revised_for_drivers(project);
    if (raw.empty() || grid.empty())
        return {};
    const double fs = static_cast<double>(project.sample_rate());
    return smooth_response_curve(raw, biquad_cascade_power(global_filters, dsp::curve_frequencies(raw), fs), grid);
}

std::optional<dsp::Curve> driver_sound_power_revised(SourceCurves source) {
    constexpr double lowest_hz = 10.0;
    constexpr double top_share = 0.98;
    const auto reference = std::ranges::find_if(
        source, [](const AngleCurve& curve) { return dsp::CurveView(curve.magnitude_curve).size() >= 2; });
    if (reference == source.end())
        return std::nullopt;
    const dsp::CurveView curve = reference->magnitude_curve;
    const auto first_above_zero =
        std::ranges::find_if(curve, [](const dsp::CurvePoint& point) { return point.freq_hz > 0.0; });
    if (first_above_zero == curve.end())
        return std::nullopt;
    const double low_hz = std::max(first_above_zero->freq_hz, lowest_hz);
    const double high_hz = top_share * curve.back().freq_hz;
    if (!(high_hz > low_hz))
        return std::nullopt;
    const std::vector<double> grid = acoustics::revised_grid(low_hz, high_hz);

    std::vector<acoustics::OrbitCurve> orbits;
    for (const AngleCurve& measured : source)
        orbits.push_back({static_cast<double>(measured.angles.horizontal),
                          static_cast<double>(measured.angles.vertical), measured.magnitude_curve});
    const std::optional<acoustics::RevisedSoundPowerModel> model =
        acoustics::RevisedSoundPowerModel::build(orbits, grid);
    if (!model)
        return std::nullopt;
    return dsp::make_curve(grid, model->mean_power(acoustics::sound_power_directions()));
}

} // namespace korvel::engine
