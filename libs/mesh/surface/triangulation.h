#pragma once

#include "base/function_ref.h"
#include "base/result.h"
#include "mesh/geometry/vec2.h"
#include "mesh/mesh.h"

#include <memory>
#include <span>

namespace korvel::mesh {

/// Triangles above the largest area are split; those below the smallest never are, whatever their shape.
struct AreaLimits {
    double smallest = 0.0;
    double largest = 0.0;

    /// The limits of a mesh whose edges run from `shortest` to `longest`.
    static AreaLimits for_edges(double shortest, double longest) {
        return {0.01 * shortest * shortest, 0.5 * longest * longest};
    }
};

/// A constrained Delaunay triangulation of the plane whose refinement never splits a constraint edge, so that
/// neighbouring regions can share their boundary vertices.
class Triangulation {
public:
    Triangulation();
    ~Triangulation();

    /// The numbers of the points' vertices, new or already there. Fails with "NAN", "TooSmall" or "TooLarge".
    Result<std::vector<std::size_t>> insert(std::span<const Vec2> points);

    /// Keeps an edge between two vertices; false when it would cross an edge that is kept already.
    [[nodiscard]] bool constrain(std::size_t from, std::size_t to);

    /// Keeps the edges between consecutive vertices; false as above.
    [[nodiscard]] bool constrain_chain(std::span<const std::size_t> vertices);

    /// Keeps the edges between consecutive vertices, and from the last to the first; false as above.
    [[nodiscard]] bool constrain_loop(std::span<const std::size_t> vertices);

    /// Refines the triangles whose centroid is `in_region`, aiming at angles of 25 degrees or more, and returns them,
    /// anticlockwise. Constraint edges must enclose the region. Fails with "too many points". Call it once, last.
    Result<std::vector<Triangle>> refine(AreaLimits areas, FunctionRef<bool(Vec2)> in_region) &;

    /// The vertices by number: those inserted, in order, then those that the refinement added.
    const std::vector<Vec2>& points() const { return points_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<Vec2> points_;
};

} // namespace korvel::mesh
