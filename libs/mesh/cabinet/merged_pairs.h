#pragma once

#include "mesh/cabinet/cabinet.h"
#include "mesh/waveguide/merged_pair.h"

namespace korvel::mesh {

/// Whether the mouths of two waveguides on one face overlap: a point of either outline, 256 around it and one
/// toward the other, lies inside the other.
bool mouths_overlap(const Element& a, const Element& b);

/// The waveguides whose mouths overlap, each pair (i, j) with i < j, in the order of i and then of j.
std::vector<std::pair<std::size_t, std::size_t>> merged_pairs(const Cabinet& cabinet);

/// The pair of two waveguide elements, with the larger of their transitions held to what both can take.
MergedPair merged_pair_setup(const Cabinet& cabinet, std::size_t a, std::size_t b);

} // namespace korvel::mesh
