#include "mesh/cabinet/element.h"

#include "base/overloaded.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {

double Element::radius_at(double angle) const {
    return std::visit(
        Overloaded{
            [](const Dome& dome) { return dome.rim_radius; },
            [](const RecessedProfile& profile) { return profile.points.empty() ? 0.0 : profile.points[0].radius; },
            [&](const Slot& slot) {
                const Vec2 direction = polar(1.0, angle - slot.angle);
                return min_of(slot.width / 2.0 / max_of(std::abs(direction.x), 1e-12),
                              slot.height / 2.0 / max_of(std::abs(direction.y), 1e-12));
            },
            [&](const Waveguide& waveguide) {
                return wall_radius(waveguide.profile, waveguide_depth(waveguide), angle);
            },
            [](const CoaxialDriver& driver) { return driver.outer_radius(); },
            [](const auto& disc) { return disc.radius; },
        },
        kind);
}

double Element::outline_radius() const {
    if (const auto* slot = std::get_if<Slot>(&kind))
        return std::hypot(slot->width, slot->height) / 2.0;
    double largest = 0.0;
    for (const double angle : even_steps(0.0, whole_turn, 64))
        largest = max_of(largest, radius_at(angle));
    return largest;
}

Polygon element_outline_points(const Element& element, Vec2 centre, std::size_t directions) {
    Polygon outline;
    if (const auto* slot = std::get_if<Slot>(&element.kind)) {
        const double w = slot->width / 2.0, h = slot->height / 2.0;
        for (const Vec2 point : {Vec2{w, h}, {0, h}, {-w, h}, {-w, 0}, {-w, -h}, {0, -h}, {w, -h}, {w, 0}})
            outline.push_back(centre + rotated(point, slot->angle));
    } else {
        for (const double angle : step_starts(0.0, whole_turn, directions))
            outline.push_back(centre + polar(element.radius_at(angle), angle));
    }
    return outline;
}

} // namespace korvel::mesh
