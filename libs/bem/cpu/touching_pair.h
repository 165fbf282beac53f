#pragma once

#include "bem/cpu/pair_integrals.h"

namespace korvel::bem {

/// Two triangles that touch, and the points of their rule.
class TouchingPair {
public:
    TouchingPair(const QuadratureTables& tables, std::size_t x, std::size_t y)
        : leaf_(tables.touching_leaf(x, y).value()), rule_(tables.rule(leaf_.kind)),
          test_normal_(tables.triangles[x].normal), trial_normal_(tables.triangles[y].normal) {}

    /// How many slots are not zero.
    std::size_t slot_count() const {
        const bool is_bent =
            length(cross(test_normal_, trial_normal_)) > 1e-12 || dot(test_normal_, trial_normal_) < 0.0;
        return is_bent ? slot::count : slot::coplanar_count;
    }

    /// Calls `visit(x - y, factors)` for every eighth point from `first` on, and for those in the lanes after it.
    /// A slot's factor is all of its integrand but G, or but the slope of G.
    template <class Lanes>
    void for_each_point(std::size_t first, auto visit) const {
        const auto spread = [](const Vec3& point) { return gather_points<Lanes>([&](std::size_t) { return point; }); };
        const auto test = gather_triples<Lanes>([&](std::size_t) { return leaf_.test.corners; });
        const auto trial = gather_triples<Lanes>([&](std::size_t) { return leaf_.trial.corners; });
        for (std::size_t point = first; point < rule_.size(); point += most_lanes) {
            // Past the end, the last point is taken again with no weight.
            const auto load = [&](const std::vector<double>& list) {
                return load_lanes<Lanes>(list, point, list.back());
            };
            const auto test_hats = hats_at(load(rule_.x_s), load(rule_.x_t));
            const auto trial_hats = hats_at(load(rule_.y_s), load(rule_.y_t));
            const Lanes weight = load_lanes<Lanes>(rule_.weights, point, 0.0);
            const Vector3<Lanes> difference = blend(test, test_hats) - blend(trial, trial_hats);

            std::array<Lanes, slot::count> factors;
            for (std::size_t a = 0; a < 3; ++a) {
                factors[slot::adjoint(a)] = weight * test_hats[a] * -dot(difference, spread(test_normal_));
                for (std::size_t b = 0; b < 3; ++b) {
                    const Lanes both = weight * test_hats[a] * trial_hats[b];
                    factors[slot::single_layer(a, b)] = both;
                    factors[slot::double_layer(a, b)] = both * dot(difference, spread(trial_normal_));
                }
            }
            visit(difference, factors);
        }
    }

    /// Calls `visit(d, x, y, weight)` for every eighth ray (or sheet) of `rays` from `first` on, and for those in the
    /// lanes after it: x and y are the reference points at its end, and d the difference of the two points there.
    template <class Lanes>
    void for_each_ray(const PointPairs& rays, std::size_t first, auto visit) const {
        // The shared corner is the first of both patches, and every ray starts there.
        const auto edges = [](const Corners& corners) {
            return std::array{corners[1] - corners[0], corners[2] - corners[1]};
        };
        const auto [test_first, test_second] = edges(leaf_.test.corners);
        const auto [trial_first, trial_second] = edges(leaf_.trial.corners);
        const auto spread = [](const Vec3& point) { return gather_points<Lanes>([&](std::size_t) { return point; }); };
        const Vector3<Lanes> test_s = spread(test_first), test_t = spread(test_second);
        const Vector3<Lanes> trial_s = spread(trial_first), trial_t = spread(trial_second);
        for (std::size_t ray = first; ray < rays.size(); ray += most_lanes) {
            // Past the end, the last ray is taken again with no weight.
            const auto load = [&](const std::vector<double>& list) {
                return load_lanes<Lanes>(list, ray, list.back());
            };
            const std::array x = {load(rays.x_s), load(rays.x_t)}, y = {load(rays.y_s), load(rays.y_t)};
            const Vector3<Lanes> difference = (test_s * x[0] + test_t * x[1]) - (trial_s * y[0] + trial_t * y[1]);
            visit(difference, x, y, load_lanes<Lanes>(rays.weights, ray, 0.0));
        }
    }

    PairedKind kind() const { return leaf_.kind; }
    const PairedRule& rule() const { return rule_; }
    const Vec3& test_normal() const { return test_normal_; }
    const Vec3& trial_normal() const { return trial_normal_; }

private:
    TouchingLeaf leaf_;
    const PairedRule& rule_;
    Vec3 test_normal_;
    Vec3 trial_normal_;
};

} // namespace korvel::bem
