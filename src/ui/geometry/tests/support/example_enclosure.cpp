#include "ui/geometry/tests/support/example_enclosure.h"

#include "engine/tests/support/loudspeakers.h"

namespace korvel::ui::fixtures {

project::Project two_way_on_turntable(int step_deg) {
    using project::EnclosureFace;
    using project::OnFace;
    project::Project project = engine::fixtures::two_way_with_orbits(step_deg);
    project::SpeakerGeometry& geometry = project.speaker_geometry;
    geometry = {};
    const std::uint32_t id = geometry.add_enclosure("Two-way");
    project::Enclosure& box = *geometry.find_enclosure(id);
    box.shape = project::Parallelepiped{.width_mm = 220, .height_mm = 360, .depth_mm = 280};
    box.baffle_edge = project::ChamferEdge{15, 45};
    box.reference_v_mm = 110;
    box.horizontal = {.axis_depth_mm = 60, .mic_distance_mm = 1000};
    box.vertical = {.axis_depth_mm = 60, .mic_distance_mm = 1000};
    geometry.system_reference = id;

    project::Driver& woofer = project.speakers[0];
    woofer.enclosure_id = id;
    woofer.radiators = {
        {.id = geometry.take_id(), .label = "Cone", .position = OnFace{EnclosureFace::Front, 0, -40}, .sd_cm2 = 133},
        {.id = geometry.take_id(),
         .kind = project::NearFieldElementKind::Vent,
         .label = "Port",
         .position = OnFace{EnclosureFace::Front, 0, -150},
         .sd_cm2 = 24,
         .opening = project::RectangleOpening{160, 15}}};
    project::Driver& tweeter = project.speakers[1];
    tweeter.enclosure_id = id;
    tweeter.radiators = {
        {.id = geometry.take_id(), .label = "Dome", .position = OnFace{EnclosureFace::Front, 0, 110}, .sd_cm2 = 8}};
    return project;
}

} // namespace korvel::ui::fixtures
