#pragma once

#include "mesh/waveguide/profile.h"
#include "mesh/waveguide/wall_entry.h"

namespace korvel::mesh {

/// Whether the entries can be cut into the wall of a profile down to its depth: each entry's own numbers and centre
/// first, then their outlines on the wall, then whether any two cross or lie one inside the other.
Status validate_entries(const WaveguideProfile& profile, double depth, const std::vector<WallEntry>& entries);

} // namespace korvel::mesh
