#include "mesh/waveguide/symmetry.h"

#include "mesh/geometry/angles.h"

namespace korvel::mesh {

Sector Sector::of(Symmetry symmetry) {
    switch (symmetry) {
    case Symmetry::FirstQuadrant: return {0.0, 1};
    case Symmetry::UpperHalf: return {0.0, 2};
    case Symmetry::RightHalf: return {-quarter_turn, 2};
    case Symmetry::WholeTurn: break;
    }
    return {0.0, 4};
}

double Sector::span() const {
    return quarters * quarter_turn;
}

} // namespace korvel::mesh
