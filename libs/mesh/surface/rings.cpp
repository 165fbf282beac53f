#include "mesh/surface/rings.h"

#include "base/contract.h"
#include "base/format.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

std::size_t vertex_at(const Ring& ring, std::size_t step) {
    return ring.vertices[step % ring.vertices.size()];
}

double place_at(const Ring& ring, std::size_t step) {
    return step < ring.places.size() ? ring.places[step] : ring.places.front() + 1.0;
}

void require_increasing(const std::vector<double>& places) {
    if (std::ranges::adjacent_find(places, [](double a, double b) { return !(b > a); }) == places.end())
        return;
    std::vector<std::string> texts;
    for (const double place : places)
        texts.push_back(sformat("{:?}", place));
    contract_broken(sformat("a ring's places must increase: [{}]", join(texts, ", ")));
}

} // namespace

Ring Ring::add(std::vector<Vec3>& mesh_vertices, const std::vector<Vec3>& points, std::vector<double> places,
               bool closed) {
    require(points.size() == places.size(), "a ring has one place for each point");
    require(points.size() >= (closed ? 3 : 2), "a loop has three points at least, an arc two");
    require_increasing(places);
    Ring ring{.places = std::move(places), .closed = closed};
    for (const Vec3& point : points) {
        ring.vertices.push_back(mesh_vertices.size());
        mesh_vertices.push_back(point);
    }
    return ring;
}

std::vector<Triangle> stitch_rings(const Ring& a, const Ring& b) {
    require(a.closed == b.closed, "a loop joins a loop, an arc an arc");
    std::vector<Triangle> strip;
    for (std::size_t i = 0, j = 0; i < a.segments() || j < b.segments();) {
        const bool along_b = j < b.segments() && (i == a.segments() || place_at(b, j + 1) < place_at(a, i + 1));
        strip.push_back({vertex_at(a, i), vertex_at(b, j), along_b ? vertex_at(b, j + 1) : vertex_at(a, i + 1)});
        ++(along_b ? j : i);
    }
    return strip;
}

std::vector<Triangle> fan_ring(const Ring& ring, std::size_t apex) {
    std::vector<Triangle> fan;
    for (std::size_t k = 0; k < ring.segments(); ++k)
        fan.push_back({vertex_at(ring, k), apex, vertex_at(ring, k + 1)});
    return fan;
}

} // namespace korvel::mesh
