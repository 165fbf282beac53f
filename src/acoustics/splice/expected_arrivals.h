#pragma once

#include "base/samples.h"
#include "mesh/vec3.h"
#include "project/project.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// When the room's first reflection should reach a driver's far-field microphone: found in its own captures, found in
// the captures of another driver of its enclosure and carried to it by the enclosure's geometry (the plane that
// explains the other's delay, mirrored for this driver), or reckoned from the distance to the nearest surface. The
// enclosure's own edges and its floor are known events, which the search does not take for the room's. Millimetres
// in the enclosure frame, times in milliseconds after the direct sound.

namespace korvel::acoustics {

using mesh::Vec3;

/// Where one driver's sound starts and where its far-field microphone stood, over the floor when it stood on one.
struct PoseGeometry {
    std::optional<double> floor_y_mm; ///< The floor's height in the enclosure frame.
    Vec3 source_mm;
    Vec3 mic_mm;
};

/// Another driver of the same enclosure, as its captures tell this driver's reflection.
struct DriverPose {
    PoseGeometry pose;
    std::string label;
    std::vector<Samples> far_field;
    std::vector<double> edge_values_ms;
    std::size_t sample_rate = 0;
};

/// What the search for a driver's first reflection reads.
struct SpliceGeometryContext {
    std::optional<double> distance_reflection_ms; ///< From the splice's distances to the microphone and the surface.
    std::optional<PoseGeometry> geometry;         ///< None without an enclosure that places the microphone.
    std::vector<Samples> far_field;
    std::vector<double> edge_values_ms;
    std::vector<DriverPose> other_drivers;
    std::size_t sample_rate = 0;
};

/// The far-field captures that the search reads: the on-axis one first, then those within 45° by their angle.
std::vector<Samples> far_field_measurement_list(const project::Driver& driver);

/// The point the driver's sound comes from: the centre of its radiators weighted by their areas, or without any the
/// enclosure's reference point on its front.
Vec3 enclosure_reference_point(const project::Enclosure& enclosure, std::span<const project::Radiator> radiators);

/// How much later than the direct sound the paths over the front baffle's four edges arrive, and the floor's
/// reflection when the floor is known and it comes more than 0.1 ms late; none for a sphere, but its floor.
std::vector<double> baffle_edge_delays(const project::Enclosure& enclosure, const PoseGeometry& pose);

/// The reflection delay of a surface `surface_mm` from a microphone `mic_distance_mm` from the source: its image
/// source lies behind it; nothing unless both are positive.
std::optional<double> nearest_surface_reflection_ms(double mic_distance_mm, double surface_mm);

/// The context of the driver at `index`; nothing without far-field captures or a sample rate.
std::optional<SpliceGeometryContext> splice_geometry_context(const project::Project& project, std::size_t index);

/// A fingerprint of the context that changes with its geometry, its captures (by their buffers) and its other
/// drivers, so that the search runs again only then.
std::uint64_t geometry_fingerprint(const SpliceGeometryContext& context);

/// One driver's own search: nothing when its captures cannot be analysed.
struct ReflectionEstimate {
    std::optional<double> arrival_ms; ///< After the direct sound; none when nothing was found.
    double confidence = 0.0;          ///< That it is the first reflection, 0 to 1.
    double direct_ms = 0.0;           ///< When the direct sound reaches the first capture.
};
std::optional<ReflectionEstimate> estimate_first_reflection(std::span<const Samples> far_field, std::size_t sample_rate,
                                                            std::span<const double> edge_values_ms);

/// An arrival found in captures: in the driver's own when `driver` is none, else in those of the driver it names.
struct CapturedArrival {
    std::optional<std::string> driver;
    double arrival_ms = 0.0;
    double confidence = 0.0;
};

/// The arrival chosen for a driver.
struct ExpectedArrivals {
    enum class Kind : std::uint8_t { FromDistance, FromCaptures, NotFound };

    Kind kind = Kind::NotFound;
    double arrival_ms = 0.0;
    std::optional<std::string> source; ///< From captures: none for the driver's own, else the other driver's label.
    double confidence = 0.0;
    bool reliable = false;                   ///< From the distance, or an estimate of 0.5 or more.
    std::optional<CapturedArrival> agreeing; ///< From the distance: the captured estimate that agrees with it.
    double own_time_ms = 0.0;                ///< When the direct sound reaches the driver's first capture.
};

/// The arrival to expect; nothing when the driver's own captures cannot be analysed.
std::optional<ExpectedArrivals> expected_arrival_delays(const SpliceGeometryContext& context);

} // namespace korvel::acoustics
