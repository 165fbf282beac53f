#include "engine/directivity/revised_power.h"

#include "acoustics/directivity/revised_sound_power.h"
#include "acoustics/geometry/point_sources.h"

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

} // namespace korvel::engine
