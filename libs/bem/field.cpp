#include "bem/field.h"

#include "base/contract.h"
#include "bem/kernel.h"
#include "bem/patch.h"
#include "bem/rules.h"
#include "bem/solver_pool.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace korvel::bem {
namespace {

constexpr std::size_t triangles_per_batch = 32;

/// From this many of its diameters away, a whole triangle takes the rule that its wave number asks for alone.
constexpr double far_ratio = 8.0;

const RegularRule& rule_at(std::size_t index) {
    static const std::array rules = {three_point_rule(), four_point_rule(),   six_point_rule(),
                                     seven_point_rule(), twelve_point_rule(), collapsed_gauss_rule(6)};
    return rules[index];
}

/// The rule that `kh` asks for, as an index of `rule_at`.
std::size_t wave_rule(double kh) {
    constexpr std::array largest_kh = {0.5, 1.0, 2.0, 3.0, 6.0};
    return static_cast<std::size_t>(std::ranges::find_if(largest_kh, [&](double limit) { return kh <= limit; }) -
                                    largest_kh.begin());
}

/// The rule for a patch that is `ratio` of its diameters h away.
const RegularRule& field_rule(double ratio, double kh) {
    const std::size_t for_distance = ratio < 4.0 ? 5 : ratio < far_ratio ? 2 : 0;
    return rule_at(std::max(wave_rule(kh), for_distance));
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

/// The nodes of every triangle under one rule, the triangles taken from the smallest up, so that at any wave number
/// those that the rule serves lie in one run.
struct NodeSet {
    std::size_t per_triangle = 0;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
};

/// What a node carries of the surface values at one wave number, for one solution: jw sum(hats p) and jw q.
struct NodeWeights {
    std::vector<double> dipole_re, dipole_im, monopole_re, monopole_im;
};

/// The run of a node set that serves one wave number, and its weights for each solution.
struct NodeRun {
    std::size_t rule = 0;
    std::size_t first = 0; ///< Node index in the set.
    std::size_t end = 0;
    std::vector<NodeWeights> solutions;
};

/// The integral at points far from every triangle, for several wave numbers: the nodes and their weights depend on
/// the wave number alone, so that each point only evaluates kernels.
class FarFieldIntegrator {
public:
    FarFieldIntegrator(std::span<const TriangleRecord> triangles, std::span<const SurfaceValues> surfaces,
                       std::span<const double> ks)
        : triangles_(triangles), ks_(ks) {
        by_size_.resize(triangles.size());
        std::iota(by_size_.begin(), by_size_.end(), std::size_t{0});
        std::ranges::stable_sort(by_size_, {}, [&](std::size_t index) { return triangles[index].diameter; });
        for (std::size_t wave = 0; wave < ks.size(); ++wave)
            add_runs(surfaces[wave], ks[wave]);
    }

    /// Whether the point is far enough from every triangle for that.
    bool serves(const Vec3& point, double near_ratio) const {
        const double least_ratio = std::max(far_ratio, near_ratio);
        return std::ranges::all_of(triangles_, [&](const TriangleRecord& triangle) {
            return length(point - triangle.centroid) >= least_ratio * triangle.diameter;
        });
    }

    /// The pressure of each solution at the point, for each wave number.
    void integrate(const Vec3& point, std::size_t row, std::vector<Matrix<c64>>& fields) const {
        std::array<PointNodes, rule_count> nodes;
        for (std::size_t rule = 0; rule < rule_count; ++rule) {
            if (sets_[rule].per_triangle > 0)
                nodes[rule] = point_nodes(sets_[rule], point, used_[rule]);
        }
        for (std::size_t wave = 0; wave < ks_.size(); ++wave) {
            for (const NodeRun& run : runs_[wave])
                add_run(nodes[run.rule], run, ks_[wave], row, fields[wave]);
        }
    }

private:
    static constexpr std::size_t rule_count = 6;

    static constexpr std::array<std::pair<std::size_t, std::size_t>, rule_count> filled_ranges() {
        std::array<std::pair<std::size_t, std::size_t>, rule_count> ranges;
        ranges.fill({std::numeric_limits<std::size_t>::max(), 0});
        return ranges;
    }

    /// Per node, for one point: the distance, its inverse and the distance along the triangle's normal.
    struct PointNodes {
        std::vector<double> r, inverse_r, along_normal;
    };

    const NodeSet& node_set(std::size_t rule) {
        NodeSet& set = sets_[rule];
        if (set.per_triangle > 0)
            return set;
        const RegularRule& nodes = rule_at(rule);
        set.per_triangle = nodes.size();
        for (const std::size_t index : by_size_) {
            for (const RulePoint& node : nodes) {
                set.positions.push_back(blend(triangles_[index].corners, hats_at(node.s, node.t)));
                set.normals.push_back(triangles_[index].normal);
            }
        }
        return set;
    }

    void add_runs(const SurfaceValues& surface, double k) {
        std::vector<NodeRun>& runs = runs_.emplace_back();
        for (std::size_t first = 0; first < by_size_.size();) {
            const std::size_t rule = wave_rule(k * triangles_[by_size_[first]].diameter);
            std::size_t end = first;
            while (end < by_size_.size() && wave_rule(k * triangles_[by_size_[end]].diameter) == rule)
                ++end;
            const RegularRule& nodes = rule_at(rule);
            const NodeSet& set = node_set(rule);
            NodeRun run{rule, first * set.per_triangle, end * set.per_triangle, {}};
            auto& [lowest, highest] = used_[rule];
            lowest = std::min(lowest, run.first);
            highest = std::max(highest, run.end);
            for (std::size_t solution = 0; solution < surface.pressures.columns(); ++solution) {
                NodeWeights& weights = run.solutions.emplace_back();
                for (std::size_t sorted = first; sorted < end; ++sorted) {
                    const std::size_t index = by_size_[sorted];
                    const TriangleRecord& triangle = triangles_[index];
                    const c64 q = surface.normal_derivatives(index, solution);
                    for (const RulePoint& node : nodes) {
                        const double jw = triangle.jacobian * node.weight;
                        const auto hats = hats_at(node.s, node.t);
                        c64 p;
                        for (std::size_t corner = 0; corner < 3; ++corner)
                            p += hats[corner] * surface.pressures(triangle.vertices[corner], solution);
                        weights.dipole_re.push_back(jw * p.real());
                        weights.dipole_im.push_back(jw * p.imag());
                        weights.monopole_re.push_back(jw * q.real());
                        weights.monopole_im.push_back(jw * q.imag());
                    }
                }
            }
            runs.push_back(std::move(run));
            first = end;
        }
    }

    /// The nodes of a set that some wave number uses; those before the first are left at 0.
    static PointNodes point_nodes(const NodeSet& set, const Vec3& point,
                                  const std::pair<std::size_t, std::size_t>& used) {
        PointNodes nodes;
        nodes.r.resize(used.first);
        nodes.inverse_r.resize(used.first);
        nodes.along_normal.resize(used.first);
        for (std::size_t node = used.first; node < used.second; ++node) {
            const Vec3 difference = point - set.positions[node];
            const double r = std::sqrt(dot(difference, difference));
            nodes.r.push_back(r);
            nodes.inverse_r.push_back(1.0 / r);
            nodes.along_normal.push_back(dot(difference, set.normals[node]));
        }
        return nodes;
    }

    /// Adds to each solution's pressure the sum of slope (x - y).n jw p - G jw q over the run's nodes, each term formed
    /// as `sum_leaf` forms it; the kernels serve every solution.
    static void add_run(const PointNodes& nodes, const NodeRun& run, double k, std::size_t row, Matrix<c64>& field) {
        with_widest_lanes([&]<class Lanes>() {
            constexpr std::size_t width = lane_count<Lanes>;
            constexpr std::size_t most_solutions = 8;
            std::array<Complex<Lanes>, most_solutions> sums{};
            const std::size_t solutions = run.solutions.size();
            const std::span<const double> r(nodes.r), inverse_r(nodes.inverse_r), normal(nodes.along_normal);
            for (std::size_t first_solution = 0; first_solution < solutions; first_solution += most_solutions) {
                const std::size_t batch = std::min(most_solutions, solutions - first_solution);
                sums.fill({Lanes{}, Lanes{}});
                for (std::size_t node = run.first; node < run.end; node += width) {
                    const std::size_t weight = node - run.first;
                    // Past the end the weights are 0, and the distances 1 keep the kernel finite.
                    const Lanes distance = load_lanes<Lanes>(r.first(run.end), node, 1.0);
                    const Lanes inverse = load_lanes<Lanes>(inverse_r.first(run.end), node, 1.0);
                    const Lanes along = load_lanes<Lanes>(normal.first(run.end), node, 0.0);
                    const Complex<Lanes> value = sin_cos(distance * -k) * (inverse * inverse_four_pi);
                    const Complex<Lanes> slope = (value + value.times_j(distance * k)) * (inverse * inverse) * along;
                    for (std::size_t solution = 0; solution < batch; ++solution) {
                        const NodeWeights& weights = run.solutions[first_solution + solution];
                        const Complex<Lanes> dipole{load_lanes<Lanes>(weights.dipole_re, weight, 0.0),
                                                    load_lanes<Lanes>(weights.dipole_im, weight, 0.0)};
                        const Complex<Lanes> monopole{load_lanes<Lanes>(weights.monopole_re, weight, 0.0),
                                                      load_lanes<Lanes>(weights.monopole_im, weight, 0.0)};
                        sums[solution] += slope.times(dipole) - value.times(monopole);
                    }
                }
                for (std::size_t solution = 0; solution < batch; ++solution) {
                    c64 total;
                    for (std::size_t lane = 0; lane < width; ++lane)
                        total += c64(sums[solution].re[lane], sums[solution].im[lane]);
                    field(row, first_solution + solution) += total;
                }
            }
        });
    }

    std::span<const TriangleRecord> triangles_;
    std::span<const double> ks_;
    std::vector<std::size_t> by_size_;
    std::array<NodeSet, rule_count> sets_;
    /// The nodes of each set that some wave number uses.
    std::array<std::pair<std::size_t, std::size_t>, rule_count> used_ = filled_ranges();
    std::vector<std::vector<NodeRun>> runs_; ///< By wave number.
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

std::vector<Matrix<c64>> field_at_points(const Mesh& mesh, std::span<const SurfaceValues> surfaces,
                                         std::span<const Vec3> points, std::span<const double> ks,
                                         const FieldRefinement& refinement) {
    require(surfaces.size() == ks.size(), "one set of surface values for each wave number");
    for (const SurfaceValues& surface : surfaces)
        require(surface.pressures.rows() == mesh.vertices.size() &&
                    surface.normal_derivatives.rows() == mesh.triangles.size() &&
                    surface.pressures.columns() == surface.normal_derivatives.columns(),
                "a solution has a pressure per vertex and a normal derivative per triangle");
    const std::vector<TriangleRecord> triangles = triangle_records(mesh);
    const FarFieldIntegrator far(triangles, surfaces, ks);
    std::vector<Matrix<c64>> fields;
    for (const SurfaceValues& surface : surfaces)
        fields.emplace_back(points.size(), surface.pressures.columns());
    std::ignore = for_each_until_stopped(points.size(), [&](std::size_t point) {
        if (far.serves(points[point], refinement.near_ratio)) {
            far.integrate(points[point], point, fields);
            return;
        }
        for (std::size_t wave = 0; wave < ks.size(); ++wave) {
            const std::vector<c64> pressures =
                PointIntegrator(surfaces[wave], points[point], ks[wave], refinement).integrate(triangles);
            for (std::size_t solution = 0; solution < pressures.size(); ++solution)
                fields[wave](point, solution) = pressures[solution];
        }
    });
    return fields;
}

} // namespace korvel::bem
