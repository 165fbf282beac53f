#pragma once

#include "project/project.h"

#include <optional>
#include <span>

/// Keeps every driver of a loudspeaker in an enclosure.
namespace korvel::project {

/// A point of a front baffle, from its centre.
struct BafflePoint {
    double u_mm = 0.0; ///< To the right.
    double v_mm = 0.0; ///< Up.

    bool operator==(const BafflePoint&) const = default;
};

/// The centre of the cones on the front, weighted by their areas when any is known; nothing without such a cone.
std::optional<BafflePoint> points_centroid(std::span<const Radiator> radiators);

/// An enclosure without an id lost it in a damaged file. When it is the only one, and the drivers and the system's
/// reference name only one id that no enclosure has, that is its id: the drivers stay in it. Returns whether it was.
bool restore_lost_enclosure_id(Project& project);

/// Puts the drivers that have no enclosure into the reference one, creating it if need be, and keeps each reference
/// point on the driver that it aims at. Returns whether anything changed; a room calibration never does.
bool assign_drivers_to_enclosures(Project& project);

/// Brings a driver's near-field splice in line with the enclosure it sits in: the splice takes the cabinet's shape,
/// edges and far-field microphone, each element is linked to one of the driver's radiators (a radiator is made for an
/// element that has none) and takes its position, area and outline, and the splice keeps a copy of the geometry.
/// Without an enclosure, the splice's copy is dropped.
void resolve_enclosure_geometry(SpliceProject& splice, SpeakerGeometry& geometry,
                                std::optional<std::uint32_t> enclosure_id, std::vector<Radiator>& radiators);

/// Brings every driver's splice in line with its enclosure as it is now, as `resolve_enclosure_geometry` does.
void resolve_splice_geometries(Project& project);

/// Brings in line with its enclosure each splice that holds no copy of its enclosure's shape, as an older file leaves
/// it, or one whose splice was applied before it was stored: without that copy an applied splice splices nothing that
/// comes in. A splice that holds its copy keeps what the file holds.
void resolve_uncopied_splices(Project& project);

/// A splice of the driver's brought in line with its enclosure as `resolve_enclosure_geometry` does, on copies of
/// the geometry and of the driver's radiators: resolving may make radiators and take ids, and none of it reaches the
/// project. The radiators are those the resolved splice's elements are linked to.
struct ResolvedSplice {
    SpliceProject splice;
    std::vector<Radiator> radiators;
};
ResolvedSplice resolved_splice(const Project& project, const Driver& driver, SpliceProject splice);

/// Builds enclosures from what older projects kept in each driver: a splice's geometry or rotation-centre offsets.
void migrate_legacy_enclosures(Project& project);

} // namespace korvel::project
