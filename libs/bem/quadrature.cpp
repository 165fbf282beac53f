#include "bem/quadrature.h"

namespace korvel::bem {
namespace {

/// Triangles whose normals have a smaller dot product nearly face each other, which makes their integrand steep.
constexpr double sharp_fold = -0.75;

void subdivide(const QuadratureOptions& options, const Patch& test, const Patch& trial, double k, std::uint32_t depth,
               std::vector<RegularLeaf>& leaves) {
    const double test_size = diameter(test.corners);
    const double trial_size = diameter(trial.corners);
    const double h = std::fmax(test_size, trial_size);
    const double ratio = length(centroid(test.corners) - centroid(trial.corners)) / h;
    if (!options.splits(ratio, depth))
        return leaves.push_back({options.rule_for(ratio, k * h), test, trial});

    const bool splits_test = test_size >= trial_size;
    for (const Patch& quarter : (splits_test ? test : trial).quarters())
        subdivide(options, splits_test ? quarter : test, splits_test ? trial : quarter, k, depth + 1, leaves);
}

} // namespace

QuadratureTables::QuadratureTables(const Mesh& mesh, const QuadratureOptions& chosen)
    : triangles(triangle_records(mesh)), options(chosen),
      paired_rules{identical_rule(chosen.identical_order), common_edge_rule(chosen.edge_order),
                   common_vertex_rule(chosen.vertex_order),
                   common_edge_rule(chosen.edge_order_high ? chosen.edge_order_high : chosen.edge_order),
                   common_vertex_rule(chosen.vertex_order_high ? chosen.vertex_order_high : chosen.vertex_order)} {
    for (const TriangleRecord& triangle : triangles) {
        reaches.x.push_back(triangle.centroid.x);
        reaches.y.push_back(triangle.centroid.y);
        reaches.z.push_back(triangle.centroid.z);
        reaches.diameter.push_back(triangle.diameter);
    }
}

std::optional<TouchingLeaf> QuadratureTables::touching_leaf(std::size_t x, std::size_t y) const {
    const TriangleRecord& test = triangles[x];
    const TriangleRecord& trial = triangles[y];
    const PairTouch touch = classify_touch(x, y, test.vertices, trial.vertices);
    if (touch.kind == TouchKind::Apart)
        return std::nullopt;

    const bool is_sharp = dot(test.normal, trial.normal) < sharp_fold;
    PairedKind kind = PairedKind::Identical;
    if (touch.kind == TouchKind::CommonEdge)
        kind = is_sharp ? PairedKind::HighCommonEdge : PairedKind::CommonEdge;
    else if (touch.kind == TouchKind::CommonVertex)
        kind = is_sharp ? PairedKind::HighCommonVertex : PairedKind::CommonVertex;
    return TouchingLeaf{kind, Patch::whole(test, touch.test_order), Patch::whole(trial, touch.trial_order)};
}

void QuadratureTables::subdivide_pair(std::size_t x, std::size_t y, double k, std::vector<RegularLeaf>& leaves) const {
    subdivide(options, Patch::whole(triangles[x]), Patch::whole(triangles[y]), k, 0, leaves);
}

} // namespace korvel::bem
