#pragma once

#include "project/splice.h"

namespace korvel::acoustics::fixtures {

/// Gives the splice the snapshot of one enclosure of its own shape, standing `floor_mm` over the floor.
void stand_over_the_floor(project::SpliceProject& splice, double floor_mm);

} // namespace korvel::acoustics::fixtures
