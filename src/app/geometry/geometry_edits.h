#pragma once

#include "app/measurements/measurement_list.h"
#include "base/language.h"
#include "base/result.h"
#include "project/project.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// Every edit of the speaker geometry, for the polar view's editor and the assistant alike. Each takes the project,
/// and its change asks for the drivers' measurements to be rebuilt:
///
///   enclosures      add_enclosure, rename_enclosure, remove_enclosure
///   its cabinet     set_enclosure_shape, set_baffle_edge
///   its front       set_reference_point, aim_reference_at_driver
///   its measuring   set_measurement_pose, set_floor, set_correct_rotation
///   the system      set_placement, set_system_reference, set_calculation_distance
///   the drivers     mount_driver_in_enclosure, add_radiator, change_radiator, remove_radiator, set_radiators,
///                   set_timing_rebuilt
///
/// Each makes one change, runs `refresh_after_geometry_change` and returns the change to report, from which the frame's
/// commit raises the recompute and takes one undo step, whichever front end reported it; an edit that finds nothing to
/// change returns `None`. Numbers are taken as given; each front end keeps them within the ranges of
/// "app/geometry/geometry_limits.h". An edit that a rule refuses changes nothing and says why.
namespace korvel::app {

/// What an edit that adds a part of the geometry returns: the new part's id, and the change to report.
struct GeometryAdded {
    std::uint32_t id;
    project::Change changed;
};

/// Appends an enclosure with every field of `fields` but its id, and returns the new id. A blank name becomes
/// "Enclosure {n}", n counting this one.
[[nodiscard]] GeometryAdded add_enclosure(project::Project& project, project::Enclosure fields = {});

/// Renames an enclosure; a name that is blank once trimmed is refused.
[[nodiscard]] PhraseResult<project::Change> rename_enclosure(project::Project& project, std::uint32_t id,
                                                             std::string_view name);

/// The drivers in use that sit in an enclosure, which keep it from being removed.
std::vector<std::size_t> drivers_in_enclosure(const project::Project& project, std::uint32_t id);

/// Removes an enclosure in which no driver in use sits; the system reference is left as it is.
[[nodiscard]] PhraseResult<project::Change> remove_enclosure(project::Project& project, std::uint32_t id);

[[nodiscard]] project::Change set_enclosure_shape(project::Project& project, std::uint32_t id,
                                                  const project::EnclosureGeometry& shape);
[[nodiscard]] project::Change set_baffle_edge(project::Project& project, std::uint32_t id,
                                              const project::BaffleEdgeTreatment& edge);

/// Moves the point of the front that the microphone faces at 0°, which then no longer follows a driver.
[[nodiscard]] project::Change set_reference_point(project::Project& project, std::uint32_t id, double u_mm,
                                                  double v_mm);

/// Whether the microphone may be aimed at a driver: it sits in the enclosure (or is about to be mounted there), and
/// it has a cone on the front or no radiator at all.
Status check_aim_driver(const project::Project& project, std::uint32_t enclosure_id, std::size_t driver,
                        bool mounted_with_the_edit = false);

/// Has the reference point follow the centre of a driver's front cones.
[[nodiscard]] PhraseResult<project::Change> aim_reference_at_driver(project::Project& project, std::uint32_t id,
                                                                    std::size_t driver);

/// Whether a pose may be used for a plane of an enclosure with this floor: only the horizontal plane's microphone
/// lies on the floor, and only when the floor's height is known.
Status check_measurement_pose(MeasurementAxis plane, const project::MeasurementPose& pose,
                              std::optional<double> floor_mm);

/// How the enclosure stood on the turntable for one plane.
[[nodiscard]] PhraseResult<project::Change> set_measurement_pose(project::Project& project, std::uint32_t id,
                                                                 MeasurementAxis plane,
                                                                 const project::MeasurementPose& pose);

/// How high its bottom stood above the floor; none for free space, which also lifts the microphone off the floor.
[[nodiscard]] project::Change set_floor(project::Project& project, std::uint32_t id, std::optional<double> floor_mm);

/// Whether its drivers' off-axis measurements are rebuilt as if it had turned about its reference point.
[[nodiscard]] project::Change set_correct_rotation(project::Project& project, std::uint32_t id, bool correct);

/// Where it stands relative to the system's reference enclosure.
[[nodiscard]] project::Change set_placement(project::Project& project, std::uint32_t id,
                                            const project::Placement& placement);

/// Makes it the system's reference, or, when it is, leaves the system without one.
[[nodiscard]] project::Change set_system_reference(project::Project& project, std::uint32_t id, bool reference);

/// The distance at which the curves are computed; none keeps each enclosure's measurement distance.
[[nodiscard]] project::Change set_calculation_distance(project::Project& project, std::optional<double> distance_mm);

/// Mounts a driver in an enclosure. A driver without radiators gets a cone at the reference point; an enclosure in
/// which no driver in use sits any more goes away.
[[nodiscard]] project::Change mount_driver_in_enclosure(project::Project& project, std::size_t driver,
                                                        std::uint32_t id);

/// Appends a radiator to a driver under a new id, which it returns.
[[nodiscard]] GeometryAdded add_radiator(project::Project& project, std::size_t driver, project::Radiator radiator);

/// Whether each radiator lies on the enclosure `enclosure_id` that holds it: within its face of a box, no wider than
/// a sphere, placed as that shape places it; if not, the first that does not, named as the user sees it with its
/// driver.
Status check_radiators_on_their_faces(const project::Project& project, std::size_t driver,
                                      std::span<const project::Radiator> radiators,
                                      std::optional<std::uint32_t> enclosure_id);

/// Replaces the driver's radiator of the same id, whose kind stays; refused when there is none, or when it would lie
/// outside its face.
[[nodiscard]] PhraseResult<project::Change> change_radiator(project::Project& project, std::size_t driver,
                                                            const project::Radiator& radiator);

/// Removes a driver's radiator; nothing when it has none of that id.
[[nodiscard]] project::Change remove_radiator(project::Project& project, std::size_t driver, std::uint32_t radiator_id);

/// Replaces all of a driver's radiators; those with id 0 get new ids, in order.
[[nodiscard]] project::Change set_radiators(project::Project& project, std::size_t driver,
                                            std::vector<project::Radiator> radiators);

/// Whether the time of flight of its measurements is rebuilt from the enclosure.
[[nodiscard]] project::Change set_timing_rebuilt(project::Project& project, std::size_t driver, bool rebuilt);

/// What follows any change of the geometry: drivers in use without an enclosure are given one, each near-field
/// splice is brought in line with its enclosure and every driver's off-axis measurements are rebuilt. Returns the
/// change to report, which asks for that rebuild.
[[nodiscard]] project::Change refresh_after_geometry_change(project::Project& project);

/// The same, but the measurements are rebuilt only where the rotation correction that their rebuild applies moved
/// from `rotations_before` (`engine::rotation_fingerprints` of the project before the edit): a radiator added with no
/// place or area yet leaves the measurements, and a splice applied to them, as they are.
[[nodiscard]] project::Change refresh_after_geometry_change(project::Project& project,
                                                            const std::vector<std::string>& rotations_before);

/// Gives the drivers that have none an enclosure, as a new driver or a file without one leaves them, at the start of
/// a frame: the change of any geometry edit when a driver or an aim moved, and none otherwise.
[[nodiscard]] project::Change place_drivers_without_enclosure(project::Project& project);

} // namespace korvel::app
