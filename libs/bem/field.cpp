#include "bem/field.h"

#include "base/contract.h"
#include "bem/kernel.h"
#include "bem/patch.h"
#include "bem/rules.h"
#include "bem/solver_pool.h"

namespace korvel::bem {
namespace {

constexpr std::size_t triangles_per_batch = 32;

/// The rule for a patch that is `ratio` of its diameters h away.
const RegularRule& field_rule(double ratio, double kh) {
    static const std::array rules = {three_point_rule(), four_point_rule(),   six_point_rule(),
                                     seven_point_rule(), twelve_point_rule(), collapsed_gauss_rule(6)};
    constexpr std::array largest_kh = {0.5, 1.0, 2.0, 3.0, 6.0};
    const auto for_wave =
        std::ranges::find_if(largest_kh, [&](double limit) { return kh <= limit; }) - largest_kh.begin();
    const std::ptrdiff_t for_distance = ratio < 4.0 ? 5 : ratio < 8.0 ? 2 : 0;
    return rules[static_cast<std::size_t>(std::max(for_wave, for_distance))];
}

/// The integral at one point. It lists the quadrature points of a batch of triangles, evaluates the kernel at all of
/// them in vectors, and then sums patch by patch.
class PointIntegrator {
public:
    PointIntegrator(const SurfaceValues& surface, const Vec3& point, double k, const FieldRefinement& refinement)
        : surface_(surface), point_(point), k_(k), refinement_(refinement), pressures_(surface.pressures.columns()) {}

    std::vector<c64> integrate(std::span<const TriangleRecord> triangles) && {
        for (std::size_t index = 0; index < triangles.size(); ++index) {
            const TriangleRecord& triangle = triangles[index];
            list_patch(index, Patch::whole(triangle), triangle.centroid, triangle.diameter, 0);
            if ((index + 1) % triangles_per_batch == 0 || index + 1 == triangles.size())
                sum_batch(triangles);
        }
        return std::move(pressures_);
    }

private:
    struct Leaf {
        std::size_t triangle;
        Patch patch;
        const RegularRule* rule;
    };

    void list_patch(std::size_t triangle, const Patch& patch, const Vec3& centre, double h, std::uint32_t depth) {
        const double ratio = length(point_ - centre) / h;
        if (depth < refinement_.max_depth && ratio < refinement_.near_ratio) {
            for (const Patch& quarter : patch.quarters())
                list_patch(triangle, quarter, centroid(quarter.corners), diameter(quarter.corners), depth + 1);
            return;
        }
        leaves_.push_back({triangle, patch, &field_rule(ratio, k_ * h)});
        for (const RulePoint& node : *leaves_.back().rule)
            differences_.push_back(point_ - blend(patch.corners, hats_at(node.s, node.t)));
    }

    template <class Lanes>
    void evaluate_kernels() {
        for (std::size_t first = 0; first < differences_.size(); first += lane_count<Lanes>) {
            const auto [value, slope] =
                green(gather_points<Lanes>([&](std::size_t lane) { return differences_[first + lane]; }), k_);
            for (std::size_t lane = 0; lane < lane_count<Lanes>; ++lane)
                kernels_[first + lane] = {value[lane], slope[lane]};
        }
    }

    void sum_batch(std::span<const TriangleRecord> triangles) {
        while (differences_.size() % most_lanes != 0)
            differences_.push_back(differences_.back());
        kernels_.resize(differences_.size());
        with_widest_lanes([&]<class Lanes>() { evaluate_kernels<Lanes>(); });

        for (std::size_t first = 0; const Leaf& leaf : leaves_) {
            sum_leaf(leaf, triangles[leaf.triangle], first);
            first += leaf.rule->size();
        }
        leaves_.clear();
        differences_.clear();
    }

    void sum_leaf(const Leaf& leaf, const TriangleRecord& triangle, std::size_t entry) {
        c64 monopole;
        std::array<c64, 3> own_dipoles;
        for (const RulePoint& node : *leaf.rule) {
            const auto [value, slope] = kernels_[entry];
            const c64 dipole = c64(slope.re, slope.im) * (node.weight * dot(differences_[entry++], triangle.normal));
            const auto hats = hats_at(node.s, node.t);
            monopole += c64(value.re, value.im) * node.weight;
            for (std::size_t hat = 0; hat < 3; ++hat)
                own_dipoles[hat] += dipole * hats[hat];
        }
        const auto dipoles = leaf.patch.in_triangle_hats(own_dipoles[0], own_dipoles[1], own_dipoles[2]);
        for (std::size_t solution = 0; solution < pressures_.size(); ++solution) {
            c64 sum = -monopole * surface_.normal_derivatives(leaf.triangle, solution);
            for (std::size_t corner = 0; corner < 3; ++corner)
                sum += dipoles[corner] * surface_.pressures(triangle.vertices[corner], solution);
            pressures_[solution] += sum * leaf.patch.jacobian;
        }
    }

    const SurfaceValues& surface_;
    Vec3 point_;
    double k_;
    FieldRefinement refinement_;
    std::vector<c64> pressures_;
    std::vector<Leaf> leaves_;
    std::vector<Vec3> differences_;
    std::vector<Green<double>> kernels_;
};

} // namespace

Matrix<c64> field_at_points(const Mesh& mesh, const SurfaceValues& surface, std::span<const Vec3> points, double k,
                            const FieldRefinement& refinement) {
    require(surface.pressures.rows() == mesh.vertices.size() &&
                surface.normal_derivatives.rows() == mesh.triangles.size() &&
                surface.pressures.columns() == surface.normal_derivatives.columns(),
            "a solution has a pressure per vertex and a normal derivative per triangle");
    const std::vector<TriangleRecord> triangles = triangle_records(mesh);
    Matrix<c64> field(points.size(), surface.pressures.columns());
    std::ignore = for_each_until_stopped(points.size(), [&](std::size_t point) {
        const std::vector<c64> pressures = PointIntegrator(surface, points[point], k, refinement).integrate(triangles);
        for (std::size_t solution = 0; solution < pressures.size(); ++solution)
            field(point, solution) = pressures[solution];
    });
    return field;
}

} // namespace korvel::bem
