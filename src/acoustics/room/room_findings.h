#pragma once

#include "acoustics/room/room_analysis.h"
#include "project/geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::acoustics {

/// The room's volume and the frequency above which its sound field is diffuse.
struct SchroederFrequency {
    double volume_m3 = 0.0;
    double freq_hz = 0.0;
};

/// 2000 sqrt(T / V), with T the room's mid T20; needs the room's dimensions.
std::optional<SchroederFrequency> schroeder_frequency(const RoomAnalysis& analysis,
                                                      const project::RoomGeometry& geometry);

/// A surface near the loudspeaker, in the order of `RoomGeometry::surfaces_m`.
enum class Boundary : std::uint8_t { WallBehind, SideWall, Floor };

/// Where the copy of the sound that a surface near the loudspeaker sends back cancels the direct sound.
struct BoundaryDip {
    Boundary boundary = Boundary::WallBehind;
    double distance_m = 0.0;
    double freq_hz = 0.0;  ///< A quarter wavelength from the surface: c / 4d.
    double depth_db = 0.0; ///< Positive: how far every position's level falls there under its own octave around.

    bool operator==(const BoundaryDip&) const = default;
};

/// The dips of the surfaces whose distance the geometry gives; none without.
std::vector<BoundaryDip> boundary_dips(const RoomAnalysis& analysis, const project::RoomGeometry& geometry);

/// One thing worth knowing about the room, named after its cause where the geometry tells it.
struct RoomFinding {
    std::string title;
    std::string text;

    bool operator==(const RoomFinding&) const = default;
};

/// Axial modes by axis and modes that ring longer than the room (of -20 dB or more), boundary interference by surface
/// and strong
/// reflections that the positions share, in that order.
std::vector<RoomFinding> describe_room_findings(const RoomAnalysis& analysis, const project::RoomGeometry& geometry);

/// The name of a surface, as a finding says it: "the wall behind the loudspeaker".
std::string boundary_name(Boundary boundary);

} // namespace korvel::acoustics
