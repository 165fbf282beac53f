#include "acoustics/splice/tests/support/floor_snapshot.h"

namespace korvel::acoustics::fixtures {

void stand_over_the_floor(project::SpliceProject& splice, double floor_mm) {
    project::SpeakerGeometry geometry;
    const auto id = geometry.add_enclosure("Box");
    project::Enclosure& box = *geometry.find_enclosure(id);
    box.shape = *splice.geometry;
    box.floor_mm = floor_mm;
    splice.geometry_snapshot = project::GeometrySnapshot{geometry, id};
}

} // namespace korvel::acoustics::fixtures
