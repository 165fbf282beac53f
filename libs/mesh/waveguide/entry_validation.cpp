#include "mesh/waveguide/entry_validation.h"

#include "mesh/geometry/angles.h"
#include "mesh/waveguide/wall_chart.h"

namespace korvel::mesh {
namespace {

/// Whether an edge lies on a plane of symmetry, where a cut entry meets its mirror image.
bool on_plane(Vec2 p, Vec2 q) {
    return (p.x == 0.0 && q.x == 0.0) || (p.x == quarter_turn && q.x == quarter_turn);
}

/// Whether the ends of each edge lie strictly on either side of the other's line.
bool edges_cross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const auto sides_differ = [](Vec2 from, Vec2 to, Vec2 p, Vec2 q) {
        return (cross(to - from, p - from) < 0.0) != (cross(to - from, q - from) < 0.0);
    };
    return sides_differ(c, d, a, b) && sides_differ(a, b, c, d);
}

Vec2 mean_of(const Polygon& polygon) {
    Vec2 sum;
    for (const Vec2 point : polygon)
        sum = sum + point;
    return sum / static_cast<double>(polygon.size());
}

bool overlap(const Polygon& p, const Polygon& q) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec2 a = p[i], b = point_after(p, i);
        if (on_plane(a, b))
            continue;
        for (std::size_t j = 0; j < q.size(); ++j)
            if (edges_cross(a, b, q[j], point_after(q, j)))
                return true;
    }
    return contains(p, mean_of(q)) || contains(q, mean_of(p));
}

} // namespace

Status validate_entries(const WaveguideProfile& profile, double depth, const std::vector<WallEntry>& entries) {
    const auto chart = wall_chart(profile, depth);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (Status valid = check_entry(entries[index]); !valid)
            return fail("entry {}: {}", index + 1, valid.error());
        if (!(entries[index].centre_z > 0.0 && entries[index].centre_z < depth))
            return fail("entry {}: its centre must lie on the walls, between the throat and the mouth", index + 1);
    }
    const auto placed =
        place_entry_outlines(*chart, entries, [](const WallEntry& entry) { return entry.checking_length(); });
    if (!placed)
        return fail(placed.error());
    std::vector<const Polygon*> polygons;
    for (const ChartOutline& outline : *placed)
        for (const Polygon& polygon : outline.polygons)
            polygons.push_back(&polygon);
    for (std::size_t i = 0; i < polygons.size(); ++i)
        for (std::size_t j = i + 1; j < polygons.size(); ++j)
            if (overlap(*polygons[i], *polygons[j]))
                return fail("entries overlap: move them apart");
    return {};
}

} // namespace korvel::mesh
