#include "agent/measurements/geometry_tools.h"

namespace korvel::agent {
namespace {

constexpr Field shape_fields[] = {
    {"type", kind::string, "\"box\" or \"sphere\""},
    {"width_mm", kind::number, "Box width, mm (20 to 5000)"},
    {"height_mm", kind::number, "Box height, mm (20 to 5000)"},
    {"depth_mm", kind::number, "Box depth, mm (20 to 5000)"},
    {"rhomboid_angle_deg", kind::number, "Box leaning sideways, degrees (-45 to 45, 0: square)"},
    {"baffle_tilt_deg", kind::number, "Baffle tilt, degrees (-45 to 45, 0: upright; positive: top edge back)"},
    {"radius_mm", kind::number, "Sphere radius, mm (10 to 2500)"},
};
constexpr Record shape_record{"ShapeParams", shape_fields};

constexpr Field edge_fields[] = {
    {"type", kind::string, "\"sharp\", \"chamfer\" or \"round\"", Presence::Required},
    {"depth_mm", kind::number, "Chamfer depth, mm (1 to 200)"},
    {"angle_deg", kind::number, "Chamfer angle, degrees (5 to 85)"},
    {"radius_mm", kind::number, "Roundover radius, mm (1 to 200)"},
};
constexpr Record edge_record{"EdgeParams", edge_fields};

constexpr Field point_fields[] = {
    {"u_mm", kind::number, "To the right of the front's centre, mm"},
    {"v_mm", kind::number, "Above the front's centre, mm"},
};
constexpr Record point_record{"PointParams", point_fields};

constexpr Field pose_fields[] = {
    {"source", kind::string,
     "Vertical plane: \"turntable\" (default) or \"copy_of_horizontal\" (the vertical measurements are copies of the "
     "horizontal ones, e.g. a subwoofer)"},
    {"lying_on", kind::string, "Vertical plane: the flank lying on the turntable, \"left\" or \"right\""},
    {"axis_depth_mm", kind::number,
     "How far the front face (at its centre) is in front of the turntable axis, mm (-2000 to 2000; positive: the axis "
     "behind it)"},
    {"axis_lateral_mm", kind::number,
     "Where the turntable axis is from the front's centre across the plane, mm (-2000 to 2000): to the right "
     "(horizontal) or above (vertical)"},
    {"mic_distance_mm", kind::number,
     "Microphone distance from the reference point at 0°, mm (50 to 20000); with the microphone on the floor, along "
     "the floor from the front face"},
    {"mic_on_floor", kind::boolean,
     "Horizontal plane: the microphone lies on the floor in front of the reference point (a subwoofer); needs the "
     "enclosure's floor_mm"},
};
constexpr Record pose_record{"PoseParams", pose_fields};

constexpr Field placement_fields[] = {
    {"right_mm", kind::number, "Its reference point from the system's, to the right seen from the front, mm"},
    {"up_mm", kind::number, "Its reference point from the system's, up, mm"},
    {"front_mm", kind::number, "Its reference point from the system's, toward the front, mm"},
    {"yaw_deg", kind::number, "Turned, degrees (-180 to 180, counter-clockwise seen from above)"},
};
constexpr Record placement_record{"PlacementParams", placement_fields};

constexpr Field radiator_fields[] = {
    {"id", kind::whole, "The radiator to change (see get_geometry); leave out to add one"},
    {"remove", kind::boolean, "Remove it"},
    {"kind", kind::string, "A new radiator's kind: \"cone\", \"vent\" or \"passive_radiator\""},
    {"label", kind::string, "Its label"},
    {"face", kind::string, "Box: the face, \"front\", \"back\", \"left\", \"right\", \"top\" or \"bottom\""},
    {"u_mm", kind::number,
     "Box: position on the face from its centre, mm (front/back/top/bottom: across, to the right; sides: along)"},
    {"v_mm", kind::number,
     "Box: position on the face from its centre, mm (front/back/sides: up; top/bottom: toward the back)"},
    {"theta_deg", kind::number, "Sphere: degrees off the front axis (0 to 180)"},
    {"phi_deg", kind::number, "Sphere: degrees around the axis (-180 to 180)"},
    {"sd_cm2", kind::number, "Radiating area, cm² (0: unknown)"},
    {"slot_width_mm", kind::number, "Vent: a slot of this width, mm (its Sd becomes the area)"},
    {"slot_height_mm", kind::number, "Vent: a slot of this height, mm"},
    {"round", kind::boolean, "Vent: round again"},
};
constexpr Record radiator_record{"RadiatorParams", radiator_fields};

} // namespace

std::vector<ToolOf<ChangeSlice>> geometry_tools() {
    return {
        {.name = "get_geometry",
         .title = "Geometry",
         .hints = Hints::Read,
         .description =
             "The speaker geometry (polar mode): the enclosures (shape, front edges, reference point, how each stood on the turntable per plane, place in the system, rotation correction), the drivers in each with their radiators (cones, vents, passive radiators, positions in mm), and the calculation distance. Not in Room Calibration",
         .empty_record = true,
         .handler = get_geometry},
        {.name = "set_enclosure",
         .title = "Change an enclosure",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "Create, change or remove an enclosure, as the IR window's polar view does: name, shape and size (mm), front edges, reference point or the driver the microphone is aimed at, how it stood on the turntable for each plane (axis position, microphone distance, flank), its place in a system of enclosures, rotation correction; and the project's calculation distance. Every driver's off-axis measurements are reprocessed; the answer is the geometry after the change",
         .fields =
             {{"enclosure", kind::any,
               "The enclosure: its id or name (see get_geometry), or \"new\" (then give drivers). Leave out to set only calculation_distance_mm"},
              {"drivers", kind::array_of(kind::any), "Drivers to mount in it (numbers from 1, or names)"},
              {"remove", kind::boolean, "Remove the enclosure (only once no driver sits in it)"},
              {"name", kind::string, "Its name"},
              {"shape", kind::record(shape_record), "Its shape and size"},
              {"baffle_edge", kind::record(edge_record), "Its front edges"},
              {"reference_point", kind::record(point_record),
               "The point of the front the microphone faces at 0° (a point set by hand)"},
              {"aim_driver", kind::any,
               "Aim the microphone at this driver (number or name): the reference point follows its cones"},
              {"horizontal_pose", kind::record(pose_record), "How it stood for the horizontal measurements"},
              {"vertical_pose", kind::record(pose_record), "How it stood for the vertical measurements"},
              {"placement", kind::record(placement_record),
               "Where it stands relative to the system's reference enclosure"},
              {"system_reference", kind::boolean, "Make it the system's reference (true), or leave the system (false)"},
              {"correct_rotation", kind::boolean,
               "Rebuild its drivers' off-axis measurements as if it had turned about its reference point (rotation correction); below 1 kHz by the enclosure solved by boundary elements while the preference nearfield_boundary_elements is on, else as a point source"},
              {"floor_mm", kind::any,
               "How high its bottom stood above the floor while measured standing, mm (0 to 5000; 0 on the floor, a turntable's plate), or \"none\" for free space. The near-field splicing then takes the floor out of the near-field captures and of the far-field measurement, whose window may run past its reflection, and works in free space: its curves and the spliced response are anechoic"},
              {"calculation_distance_mm", kind::number,
               "The project's calculation distance, mm (100 to 20000; 0: off, each enclosure's measurement distance). CTA-2034-A: 2000"}},
         .handler = set_enclosure},
        {.name = "set_driver_geometry",
         .title = "Change a driver's geometry",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "A driver's place in the geometry: the enclosure it is mounted in, its radiators (cones, and the vents or passive radiators it drives: kind, position on a face in mm or on a sphere in degrees, Sd, slot size), and whether its timing is rebuilt. The answer is the geometry after the change",
         .fields = {{"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required},
                    {"enclosure", kind::any,
                     "Mount it in this enclosure (id or name); an enclosure no driver uses any more goes away"},
                    {"radiators", kind::array_of(kind::record(radiator_record)),
                     "Radiators to add, change or remove: its cones, and the vents or passive radiators it drives"},
                    {"timing_rebuilt", kind::boolean,
                     "Rebuild the time of flight of its measurements from the enclosure (files exported without it)"}},
         .handler = set_driver_geometry},
    };
}

} // namespace korvel::agent
