#include "bem/quadrature.h"

#include "base/contract.h"
#include "bem/lanes.h"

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

void QuadratureTables::find_later_rules(std::size_t x, double k, std::span<std::uint8_t> rules) const {
    require(x < triangles.size() && rules.size() == triangles.size() - x - 1, "a rule for each later triangle");
    // A vector of triangles at a time, from the packed reaches.
    with_widest_lanes([&]<class Lanes>() {
        using Bits = decltype(Lanes{} < Lanes{});
        const auto spread = [](auto value) { return Lanes{} + static_cast<double>(value); };
        const auto spread_bits = [](std::size_t value) { return Bits{} + static_cast<std::int64_t>(value); };
        const TriangleRecord& test = triangles[x];
        for (std::size_t offset = 0; offset < rules.size(); offset += lane_count<Lanes>) {
            const auto load = [&](const std::vector<double>& values) {
                return load_lanes<Lanes>(values, x + 1 + offset, 1.0);
            };
            const Lanes dx = spread(test.centroid.x) - load(reaches.x);
            const Lanes dy = spread(test.centroid.y) - load(reaches.y);
            const Lanes dz = spread(test.centroid.z) - load(reaches.z);
            // As std::max, which keeps the first when either is NaN.
            const Lanes test_diameter = spread(test.diameter), trial_diameter = load(reaches.diameter);
            const Lanes h = test_diameter < trial_diameter ? trial_diameter : test_diameter;
            const Lanes ratio = sqrt_lanes(dx * dx + dy * dy + dz * dz) / h;
            const Lanes kh = h * k;

            Bits rule = spread_bits(options.far);
            for (auto step = options.ladder.rbegin(); step != options.ladder.rend(); ++step)
                rule = ratio < step->bound ? spread_bits(step->rule) : rule;
            // A true comparison is -1 in every bit.
            rule = rule - (kh > options.kh0) - (kh > options.kh1) + spread_bits(options.boost);
            rule = rule < spread_bits(regular_rule_count - 1) ? rule : spread_bits(regular_rule_count - 1);
            for (std::size_t lane = 0; lane < std::min(lane_count<Lanes>, rules.size() - offset); ++lane)
                rules[offset + lane] = static_cast<std::uint8_t>(rule[lane]);
        }
    });
}

void QuadratureTables::subdivide_pair(std::size_t x, std::size_t y, double k, std::vector<RegularLeaf>& leaves) const {
    subdivide(options, Patch::whole(triangles[x]), Patch::whole(triangles[y]), k, 0, leaves);
}

} // namespace korvel::bem
