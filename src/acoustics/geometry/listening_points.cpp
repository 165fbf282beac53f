#include "acoustics/geometry/listening_points.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvel::acoustics {
namespace {

constexpr int first_whole_angle = -179;
constexpr int whole_angles = 360;
constexpr double radius_step_mm = 10.0;
constexpr double metres_per_mm = 1e-3;
constexpr double mm_per_metre = 1e3;

/// Which whole-degree points of the circle lie inside the body, from -179° up.
std::vector<bool> points_inside(const ReferenceFrame& circle, const project::EnclosureGeometry& shape) {
    std::vector<bool> inside(whole_angles);
    for (int step = 0; step < whole_angles; ++step)
        inside[step] = is_inside_enclosure(shape, circle.point_at(first_whole_angle + step) * mm_per_metre);
    return inside;
}

int angle_of_step(int step) {
    return first_whole_angle + (step % whole_angles + whole_angles) % whole_angles;
}

/// The first and last angle of the points inside, read around the circle from the end of its longest gap.
std::pair<int, int> inside_stretch(const std::vector<bool>& inside) {
    int gap_end = 0; // The step just after the longest run of points outside.
    int longest = 0;
    for (int start = 0; start < whole_angles; ++start) {
        if (inside[start] || !inside[(start + whole_angles - 1) % whole_angles])
            continue;
        int length = 0;
        while (length < whole_angles && !inside[(start + length) % whole_angles])
            ++length;
        if (length > longest)
            longest = length, gap_end = start + length;
    }
    if (longest == 0) // Every point is inside.
        return {first_whole_angle, first_whole_angle + whole_angles - 1};
    return {angle_of_step(gap_end), angle_of_step(gap_end + whole_angles - longest - 1)};
}

/// The smallest radius in steps of 10 mm, from the circle's own up, whose points all lie outside the body.
double radius_outside_mm(ReferenceFrame circle, const project::EnclosureGeometry& shape) {
    double radius_mm = std::ceil(circle.radius_m * mm_per_metre / radius_step_mm) * radius_step_mm;
    for (;; radius_mm += radius_step_mm) {
        circle.radius_m = radius_mm * metres_per_mm;
        if (std::ranges::none_of(points_inside(circle, shape), std::identity{}))
            return radius_mm;
    }
}

std::optional<ListeningPointWarning> plane_warning(const project::SpeakerGeometry& geometry,
                                                   const project::Enclosure& enclosure, Plane plane) {
    const ReferenceFrame circle = enclosure_reference_frame(geometry, enclosure, plane);
    const std::vector<bool> inside = points_inside(circle, enclosure.shape);
    if (std::ranges::none_of(inside, std::identity{}))
        return std::nullopt;
    const auto [first, last] = inside_stretch(inside);
    return ListeningPointWarning{enclosure.name, plane, first, last, radius_outside_mm(circle, enclosure.shape)};
}

} // namespace

std::vector<ListeningPointWarning> listening_point_warnings(const project::SpeakerGeometry& geometry) {
    std::vector<ListeningPointWarning> warnings;
    if (!geometry.calculation_distance_mm)
        return warnings;
    for (const project::Enclosure& enclosure : geometry.enclosures) {
        for (const Plane plane : {Plane::Horizontal, Plane::Vertical}) {
            if (plane == Plane::Vertical && enclosure.vertical.source == project::PoseSource::CopyOfHorizontal)
                continue;
            if (auto warning = plane_warning(geometry, enclosure, plane))
                warnings.push_back(std::move(*warning));
        }
    }
    return warnings;
}

} // namespace korvel::acoustics
