#pragma once

#include "acoustics/geometry/measurement_frame.h"

#include <optional>
#include <vector>

namespace korvel::acoustics {

/// The straight edges of one face of a box, for the edge-diffraction model: the four sharp edges, or on the front face
/// two for each edge that the treatment chamfers or rounds (the edge moved into the face, then moved back from it).
/// Nothing for another shape.
std::optional<std::vector<Segment>> enclosure_face_outline(const project::EnclosureGeometry& shape,
                                                           project::EnclosureFace face,
                                                           const project::BaffleEdgeTreatment& edge);

/// The section of the enclosure through its centre in a plane's drawing: at mid height for the horizontal plane, at
/// mid width for the vertical one, with the front corners chamfered or rounded as the treatment says. A closed convex
/// polygon in millimetres of the enclosure frame; empty for a box or sphere without size.
std::vector<Vec3> enclosure_section_outline(const project::EnclosureGeometry& shape,
                                            const project::BaffleEdgeTreatment& edge, Plane plane);

} // namespace korvel::acoustics
