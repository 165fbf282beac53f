#pragma once

#include "mesh/mesher.h"

namespace korvel::mesh::fixtures {

/// A box of 0.4 x 1.2 x 0.5 m with two woofers and a midrange on its front, and a slot vent on its back.
Cabinet tower();

/// The cabinet's mesh at the sizes of a near-field splice.
Result<Mesh> splice_mesh(const Cabinet& cabinet);

} // namespace korvel::mesh::fixtures
