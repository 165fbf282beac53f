#include "mesh/surface/triangulation.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesher_no_edge_refinement_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

namespace korvel::mesh {
namespace {

constexpr std::size_t max_added_vertices = 200'000;
constexpr double min_angle_sine = 0.42261826174069944; // 25 degrees

using Point = CGAL::Epick::Point_2;

Vec2 to_vec2(const Point& point) {
    return {point.x(), point.y()};
}

/// Where a bad triangle is split: a hair from its circumcentre, toward its centroid. The mesher gives up on a point
/// that lies exactly on an edge, and the circumcentre of every right triangle does.
struct SplittingPoint {
    Point operator()(const Point& a, const Point& b, const Point& c) const {
        const Point centre = CGAL::circumcenter(a, b, c);
        return centre + (CGAL::centroid(a, b, c) - centre) * 1e-9;
    }
};

struct Geometry : CGAL::Epick {
    SplittingPoint construct_circumcenter_2_object() const { return {}; }
};

using Structure = CGAL::Triangulation_data_structure_2<
    CGAL::Triangulation_vertex_base_with_info_2<std::optional<std::size_t>, Geometry>,
    CGAL::Delaunay_mesh_face_base_2<Geometry>>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Geometry, Structure,
                                                       CGAL::No_constraint_intersection_requiring_constructions_tag>;

const Point& corner(Cdt::Face_handle face, int index) {
    return face->vertex(index)->point();
}

/// Whether a walk from the face gets to the point without crossing a constraint edge.
bool reaches(Cdt::Face_handle face, const Point& point) {
    for (int edge = 0; edge < 3; ++edge) {
        if (CGAL::orientation(corner(face, Cdt::ccw(edge)), corner(face, Cdt::cw(edge)), point) != CGAL::RIGHT_TURN)
            continue;
        return !face->is_constrained(edge) && reaches(face->neighbor(edge), point);
    }
    return true;
}

/// Tells the mesher which triangles to split, the largest first.
struct Criteria {
    using Quality = double;

    struct Is_bad {
        AreaLimits areas;

        CGAL::Mesh_2::Face_badness operator()(Quality) const { return CGAL::Mesh_2::BAD; }

        CGAL::Mesh_2::Face_badness operator()(Cdt::Face_handle face, Quality& quality) const {
            const Point &a = corner(face, 0), &b = corner(face, 1), &c = corner(face, 2);
            const double area = CGAL::area(a, b, c);
            quality = -area;
            std::array sides{distance(to_vec2(a), to_vec2(b)), distance(to_vec2(b), to_vec2(c)),
                             distance(to_vec2(c), to_vec2(a))};
            std::ranges::sort(sides);
            const bool is_thin = 2.0 * area < min_angle_sine * sides[1] * sides[2];
            const bool is_bad = area > areas.largest || (is_thin && area >= areas.smallest);
            return is_bad && reaches(face, SplittingPoint()(a, b, c)) ? CGAL::Mesh_2::BAD : CGAL::Mesh_2::NOT_BAD;
        }
    };

    AreaLimits areas;

    Is_bad is_bad_object() const { return {areas}; }
};

/// The predicates multiply four coordinates; within these bounds nothing overflows or underflows.
Status check_coordinate(double value) {
    if (std::isnan(value))
        return fail("NAN");
    if (value != 0.0 && std::abs(value) < 0x1p-142)
        return fail("TooSmall");
    if (std::abs(value) > 0x1p201)
        return fail("TooLarge");
    return {};
}

/// Adds four distant, unnumbered vertices. Otherwise points that rounding has moved off a straight boundary would
/// form slivers with the convex hull, too thin to be told inside from outside.
void surround(Cdt& cdt, std::span<const Vec2> points) {
    double reach = 1.0;
    for (const Vec2 point : points)
        reach = std::max(reach, 4.0 * length(point));
    for (const double x : {-reach, reach})
        for (const double y : {-reach, reach})
            cdt.insert({x, y});
}

} // namespace

struct Triangulation::State {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> vertices;
};

Triangulation::Triangulation() : state_(std::make_unique<State>()) {}

Triangulation::~Triangulation() = default;

Result<std::vector<std::size_t>> Triangulation::insert(std::span<const Vec2> points) {
    auto& [cdt, vertices] = *state_;
    std::vector<std::size_t> numbers;
    for (const Vec2 point : points) {
        for (const double coordinate : {point.x, point.y})
            if (const Status usable = check_coordinate(coordinate); !usable)
                return fail(usable.error());
        const Cdt::Face_handle nearby = vertices.empty() ? Cdt::Face_handle() : vertices.back()->face();
        const Cdt::Vertex_handle vertex = cdt.insert({point.x, point.y}, nearby);
        if (!vertex->info()) {
            vertex->info() = vertices.size();
            vertices.push_back(vertex);
            points_.push_back(point);
        }
        numbers.push_back(*vertex->info());
    }
    return numbers;
}

bool Triangulation::constrain(std::size_t from, std::size_t to) {
    try {
        if (from != to)
            state_->cdt.insert_constraint(state_->vertices.at(from), state_->vertices.at(to));
        return true;
    } catch (const Cdt::Intersection_of_constraints_exception&) {
        return false;
    }
}

bool Triangulation::constrain_chain(std::span<const std::size_t> vertices) {
    for (std::size_t k = 1; k < vertices.size(); ++k)
        if (!constrain(vertices[k - 1], vertices[k]))
            return false;
    return true;
}

bool Triangulation::constrain_loop(std::span<const std::size_t> vertices) {
    return vertices.empty() || (constrain_chain(vertices) && constrain(vertices.back(), vertices.front()));
}

Result<std::vector<Triangle>> Triangulation::refine(AreaLimits areas, FunctionRef<bool(Vec2)> in_region) & {
    Cdt& cdt = state_->cdt;
    surround(cdt, points_);
    for (const Cdt::Face_handle face : cdt.all_face_handles())
        face->set_in_domain(!cdt.is_infinite(face) &&
                            in_region(to_vec2(CGAL::centroid(corner(face, 0), corner(face, 1), corner(face, 2)))));

    const std::size_t vertex_limit = cdt.number_of_vertices() + max_added_vertices;
    CGAL::Delaunay_mesher_no_edge_refinement_2<Cdt, Criteria> mesher(cdt, {areas});
    mesher.init(true);
    while (!mesher.is_refinement_done()) {
        if (cdt.number_of_vertices() >= vertex_limit)
            return fail("too many points");
        mesher.try_one_step_refine_mesh();
    }

    const auto number_of = [this](Cdt::Vertex_handle vertex) {
        if (!vertex->info()) {
            vertex->info() = points_.size();
            points_.push_back(to_vec2(vertex->point()));
        }
        return *vertex->info();
    };
    std::vector<Triangle> triangles;
    for (const Cdt::Face_handle face : cdt.finite_face_handles())
        if (face->is_in_domain())
            triangles.push_back({number_of(face->vertex(0)), number_of(face->vertex(1)), number_of(face->vertex(2))});
    return triangles;
}

} // namespace korvel::mesh
