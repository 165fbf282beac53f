#include "mesh/mesher.h"

#include "mesh/cabinet/cabinet_surface.h"
#include "mesh/elements/placement.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {
namespace {

/// Validation lets outlines touch, but each is subdivided on its own: along the contact the surface may crack or,
/// where a rounding error parts them, get triangles without area.
Status check_sound(const Mesh& mesh) {
    if (!is_closed(mesh.triangles))
        return fail("the mesh does not close: move elements that touch apart");
    for (std::size_t triangle = 0; triangle < mesh.triangles.size(); ++triangle)
        if (!(mesh.triangle_area(triangle) > 1e-12 * squared(mesh.triangle_diameter(triangle))))
            return fail("the mesh has a triangle without area: move elements that touch apart");
    return {};
}

} // namespace

Result<Mesh> mesh_cabinet(const Cabinet& cabinet, const MeshOptions& options) {
    if (const Status valid = validate_cabinet(cabinet); !valid)
        return fail(valid.error());
    if (!(options.edge > 0.0) || std::isnan(options.max_edge))
        return fail("the mesh's edge must be positive");

    auto placed = place_elements(cabinet, options);
    if (!placed)
        return fail(placed.error());
    Surface<TriangleRegion> surface{std::move(placed->surface.vertices)};
    surface.add_triangles(placed->surface.triangles, {TriangleRegion::Kind::Element});
    if (const Status closed = triangulate_cabinet(cabinet, options, placed->mouths, surface); !closed)
        return fail(closed.error());

    Mesh mesh{std::move(surface.vertices), std::move(surface.triangles), std::move(placed->surface.tags),
              std::move(surface.tags)};
    mesh.parts.resize(mesh.triangles.size(), TrianglePart::walls());
    if (const Status sound = check_sound(mesh); !sound)
        return fail(sound.error());
    return mesh;
}

} // namespace korvel::mesh
