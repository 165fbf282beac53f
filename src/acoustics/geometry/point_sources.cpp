#include "acoustics/geometry/point_sources.h"

namespace korvel::acoustics {
namespace {

/// The centre of the radiators that `chosen` keeps, weighted by their areas when any is known.
std::optional<Vec3> centre_of(const project::Enclosure& enclosure, std::span<const project::Radiator> radiators,
                              auto chosen) {
    Vec3 by_area, plain;
    double area = 0.0;
    std::size_t count = 0;
    for (const project::Radiator& radiator : radiators) {
        const auto point = element_point_on_enclosure(radiator.position, enclosure.shape);
        if (!point || !chosen(radiator))
            continue;
        plain = plain + *point, ++count;
        if (radiator.sd_cm2 > 0.0)
            by_area = by_area + *point * radiator.sd_cm2, area += radiator.sd_cm2;
    }
    if (count == 0)
        return std::nullopt;
    return area > 0.0 ? by_area * (1.0 / area) : plain * (1.0 / static_cast<double>(count));
}

} // namespace

std::optional<Vec3> element_point_sources(const project::SpeakerGeometry& geometry,
                                          std::optional<std::uint32_t> enclosure_id,
                                          std::span<const project::Radiator> radiators) {
    const project::Enclosure* enclosure = enclosure_id ? geometry.find_enclosure(*enclosure_id) : nullptr;
    if (!enclosure)
        return std::nullopt;
    auto centre = centre_of(*enclosure, radiators, [](const project::Radiator& radiator) {
        return radiator.kind == project::NearFieldElementKind::Driver;
    });
    if (!centre)
        centre = centre_of(*enclosure, radiators, [](const project::Radiator&) { return true; });
    if (!centre)
        return std::nullopt;
    return enclosure_to_system_point(geometry, *enclosure, *centre) * 1e-3;
}

} // namespace korvel::acoustics
