#include "acoustics/splice/splice_solves.h"

#include "acoustics/geometry/enclosure_frame.h"
#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/coupling_elements.h"

#include <cmath>
#include <numbers>

namespace korvel::acoustics {

std::optional<double> splice_floor_mm(const project::SpliceProject& splice) {
    if (!splice.geometry_snapshot)
        return std::nullopt;
    const auto* enclosure = splice.geometry_snapshot->geometry.find_enclosure(splice.geometry_snapshot->enclosure_id);
    if (!enclosure || !enclosure->floor_mm)
        return std::nullopt;
    return std::max(*enclosure->floor_mm, 0.0);
}

std::expected<EnclosureSolveDescription, EdgeModelReason>
splice_solve_description(const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                         bool with_floor) {
    const auto* box = std::get_if<project::Parallelepiped>(&shape);
    if (!box)
        return std::unexpected(NotABox{});
    const auto leans = [](const std::optional<double>& angle) { return angle && std::abs(*angle) > 1e-9; };
    if (leans(box->rhomboid_angle_deg) || leans(box->baffle_tilt_deg))
        return std::unexpected(Leaning{});

    EnclosureSolveDescription description{.floor_mm = with_floor ? splice_floor_mm(splice) : std::nullopt,
                                          .elements = {},
                                          .box_mm = {box->width_mm, box->height_mm, box->depth_mm}};
    for (std::size_t i = 0; i < splice.elements.size(); ++i) {
        const auto& element = splice.elements[i];
        const auto* on_face = element.position ? std::get_if<project::OnFace>(&*element.position) : nullptr;
        if (!on_face || element.sd_cm2 <= 0.0)
            continue;
        const auto centre = element_point_on_enclosure(*element.position, shape);
        if (!centre)
            continue;
        SolveElement solved{.shape = SolveDisk{std::sqrt(element.sd_cm2 * 1e-4 / std::numbers::pi)},
                            .index = i,
                            .centre_mm = *centre,
                            .normal = box_face_normal(*box, on_face->face),
                            .name = element.label};
        if (const auto* slot = std::get_if<project::RectangleOpening>(&element.opening)) {
            const auto [u, v] = box_face_axes(*box, on_face->face);
            solved.shape = SolveRectangle{slot->width_mm * 0.0005, slot->height_mm * 0.0005, u, v};
        }
        description.elements.push_back(std::move(solved));
    }
    if (description.elements.empty())
        return std::unexpected(NoElement{});
    return description;
}

EnclosureSolveStatus splice_solve_status(const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                                         bool with_floor, bool at_once) {
    auto description = splice_solve_description(splice, shape, with_floor);
    if (!description)
        return EdgeModel{description.error()};
    return request_enclosure_solve(*description, at_once);
}

bool splice_solve_running(const project::SpliceProject& splice,
                          const std::optional<project::EnclosureGeometry>& shape) {
    if (!boundary_elements_enabled || !shape)
        return false;
    const auto solving = [&](bool with_floor) {
        return std::holds_alternative<Solving>(splice_solve_status(splice, *shape, with_floor, false));
    };
    return solving(false) || (splice_floor_mm(splice) && solving(true));
}

std::optional<SharedTransfer> finished_splice_solve(const project::SpliceProject& splice,
                                                    const project::EnclosureGeometry& shape, bool with_floor) {
    const auto description = splice_solve_description(splice, shape, with_floor);
    if (!description)
        return std::nullopt;
    return finished_enclosure_solve(*description);
}

std::optional<SharedTransfer> wait_for_splice_solve(const project::SpliceProject& splice,
                                                    const project::EnclosureGeometry& shape, bool with_floor) {
    const auto description = splice_solve_description(splice, shape, with_floor);
    if (!description)
        return std::nullopt;
    return wait_for_enclosure_solve(*description);
}

} // namespace korvel::acoustics
