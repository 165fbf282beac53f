#pragma once

#include "bem/cpu/touching_pair.h"

#include <memory>

// The moments of the distance over two triangles that touch, which the series of touching pairs sums at each
// wavenumber.

namespace korvel::bem {

/// The most terms that a series keeps.
inline constexpr std::size_t most_series_terms = 50;

/// Integrates the moments of pairs with the rules of one set of tables, for a number of terms.
class TouchingMoments {
public:
    TouchingMoments(const QuadratureTables& tables, std::size_t terms);
    ~TouchingMoments();

    /// Writes the moments of a pair, term after term: all slots of each, or only the coplanar ones.
    void write(const TouchingPair& pair, std::span<double> moments) const;

    /// Whether the rule of a pair has the same points the other way round, as that of a common vertex has: then
    /// `write_both_ways` serves the pair and its reverse at once.
    static bool has_same_points_both_ways(const TouchingPair& pair);

    /// Writes the moments of a pair and those of its reverse, the trial triangle tested against the test triangle.
    void write_both_ways(const TouchingPair& pair, std::span<double> moments, std::span<double> reverse) const;

private:
    struct Radii;
    std::size_t terms_;
    std::unique_ptr<const Radii> radii_;
};

} // namespace korvel::bem
