#include "mesh/cabinet/cabinet.h"

#include "base/numeric.h"

namespace korvel::mesh {
namespace {

struct FaceFrame {
    Vec2 middle, tangent;

    Vec2 outward() const { return {tangent.y, -tangent.x}; }
};

FaceFrame frame_of(Face face, const Cabinet& cabinet) {
    const PerSide<Vec2> corners = cabinet.plan_corners();
    const Vec2 start = corners[side_of(face)], end = corners[(side_of(face) + 1) % side_count];
    return {(start + end) * 0.5, normalised(end - start)};
}

} // namespace

std::size_t side_of(Face face) {
    constexpr std::array<std::size_t, side_count> sides{0, 2, 1, 3};
    return sides.at(std::to_underlying(face));
}

double band_depth(const PerSide<EdgeTreatment>& edges) {
    double depth = 0.0;
    for (const EdgeTreatment& edge : edges)
        depth = max_of(depth, edge.size);
    return depth;
}

Cabinet Cabinet::plain_box(std::vector<Element> elements, double width, double height, double depth) {
    return {.elements = std::move(elements), .width = width, .height = height, .depth = depth};
}

PerSide<Vec2> Cabinet::plan_corners() const {
    const double front = width / 2.0, back = back_width.value_or(width) / 2.0;
    return {{{-front, 0.0}, {front, 0.0}, {back, depth}, {-back, depth}}};
}

Vec3 face_point(Face face, const Cabinet& cabinet, const Vec3& local) {
    const FaceFrame frame = frame_of(face, cabinet);
    return at_height(frame.middle + frame.tangent * local.x + frame.outward() * local.z, local.y);
}

Vec3 face_normal(Face face, const Cabinet& cabinet) {
    return at_height(frame_of(face, cabinet).outward(), 0.0);
}

Vec3 element_centre(const Cabinet& cabinet, const Element& element) {
    return face_point(element.face, cabinet, {element.u, element.y, 0.0});
}

} // namespace korvel::mesh

namespace korvel::mesh {

bool share_centre(const Cabinet& cabinet, const Element& a, const Element& b) {
    const double tolerance = (cabinet.width + cabinet.height + cabinet.depth) * 1e-9;
    return a.face == b.face && std::abs(a.u - b.u) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

std::optional<std::size_t> coaxial_tweeter_of(const Cabinet& cabinet, std::size_t driver) {
    for (std::size_t index = 0; index < cabinet.elements.size(); ++index) {
        const Element& element = cabinet.elements[index];
        if (std::holds_alternative<CoaxialTweeter>(element.kind) &&
            share_centre(cabinet, element, cabinet.elements[driver]))
            return index;
    }
    return std::nullopt;
}

} // namespace korvel::mesh
