#pragma once

#include "bem/patch.h"
#include "bem/rules.h"

#include <algorithm>

// Which rule integrates which pair of triangles. A pair's ratio is the distance between its centroids over h, the
// larger of its two diameters.

namespace korvel::bem {

/// Pairs whose ratio is below `bound`, and not below that of the step before, start from this regular rule.
struct LadderStep {
    double bound;
    std::size_t rule;
};

/// How finely pairs are integrated.
struct QuadratureOptions {
    std::array<LadderStep, 4> ladder = {{{1.5, 2}, {2.5, 2}, {6.0, 1}, {24.0, 1}}};
    /// A pair goes one rule up for each of these that k h exceeds.
    double kh0 = 1.0;
    double kh1 = 4.0;
    /// The orders of the paired rules.
    std::size_t identical_order = 6;
    std::size_t edge_order = 6;
    std::size_t vertex_order = 5;
    /// Their orders across a sharp fold; 0 keeps the usual ones.
    std::size_t edge_order_high = 12;
    std::size_t vertex_order_high = 10;
    /// Of a pair whose ratio is below this, the larger is split in four, at most `max_depth` times over.
    double split_ratio = 1.0;
    /// The rule beyond the ladder's last bound.
    std::size_t far = 0;
    /// Added to every choice of a regular rule.
    std::size_t boost = 0;
    std::uint32_t max_depth = 3;

    /// The regular rule of a pair that is not split.
    std::size_t rule_for(double ratio, double kh) const {
        const auto step = std::ranges::find_if(ladder, [&](const LadderStep& next) { return ratio < next.bound; });
        const std::size_t base = step == ladder.end() ? far : step->rule;
        return std::min(base + (kh > kh0) + (kh > kh1) + boost, regular_rule_count - 1);
    }

    bool splits(double ratio, std::uint32_t depth) const { return ratio < split_ratio && depth < max_depth; }
};

/// How far apart two whole triangles lie, as the ladder measures it.
struct Spacing {
    double ratio;
    /// The larger of the two diameters.
    double h;
};

inline Spacing spacing_of(const TriangleRecord& test, const TriangleRecord& trial) {
    const double h = std::max(test.diameter, trial.diameter);
    return {length(test.centroid - trial.centroid) / h, h};
}

/// Where the triangles of a mesh lie and how large they are, coordinate by coordinate: all that their spacings need,
/// packed for the scans of whole rows.
struct Reaches {
    std::vector<double> x, y, z, diameter;
};

/// The rules of touching pairs, in the order in which tables hold them.
enum class PairedKind : std::uint8_t { Identical, CommonEdge, CommonVertex, HighCommonEdge, HighCommonVertex };

/// One term of the integral of two triangles that are apart: two patches, and the regular rule for both.
struct RegularLeaf {
    std::size_t level;
    Patch test;
    Patch trial;
};

/// Two whole triangles that touch, with their shared vertices in front, where their rule expects them.
struct TouchingLeaf {
    PairedKind kind;
    Patch test;
    Patch trial;
};

/// The triangles of a mesh and the rules for their pairs; none of it depends on the frequency.
struct QuadratureTables {
    QuadratureTables(const Mesh& mesh, const QuadratureOptions& options);

    const PairedRule& rule(PairedKind kind) const { return paired_rules[static_cast<std::size_t>(kind)]; }

    /// The leaf of the test triangle `x` and the trial triangle `y`, if they touch.
    std::optional<TouchingLeaf> touching_leaf(std::size_t x, std::size_t y) const;

    /// The regular rule of the test triangle `x` with each later triangle at the wavenumber `k`, as
    /// `QuadratureOptions::rule_for` chooses it; `rules` has a place for each of them.
    void find_later_rules(std::size_t x, double k, std::span<std::uint8_t> rules) const;

    /// Appends the leaves of two triangles that are apart, at the wavenumber `k`.
    void subdivide_pair(std::size_t x, std::size_t y, double k, std::vector<RegularLeaf>& leaves) const;

    std::vector<TriangleRecord> triangles;
    Reaches reaches;
    QuadratureOptions options;
    std::array<PairedRule, 5> paired_rules;
};

} // namespace korvel::bem
