#pragma once

#include "base/result.h"
#include "mesh/waveguide/bezier.h"
#include "mesh/waveguide/osse.h"
#include "mesh/waveguide/section.h"

#include <span>
#include <string_view>
#include <variant>
#include <vector>

// A waveguide's wall runs along its axis z from the throat (z = 0) to the mouth; p is the angle around the axis,
// from the horizontal toward the vertical.

namespace korvel::mesh {

/// A point of a traced outline of the wall: its depth and its radius.
struct ProfilePoint {
    double z = 0.0, r = 0.0;
    bool operator==(const ProfilePoint&) const = default;
};

/// The wall traced in the horizontal and in the vertical plane; its sections are the ellipses between them.
struct TwoProfiles {
    std::vector<ProfilePoint> horizontal; ///< At p = 0.
    std::vector<ProfilePoint> vertical;   ///< At p = 90°.
    std::vector<Section> sections;        ///< Placed by the fraction of the horizontal profile's depth.
    bool operator==(const TwoProfiles&) const = default;
};

/// The wall's radii over the first quarter turn, mirrored into the others: row i stands at depth
/// i * length / (rows - 1), column j at the angle j * 90° / (columns - 1).
struct FieldTable {
    std::vector<std::vector<double>> rows;
    double length = 0.0;

    /// Catmull-Rom between the rows and between the columns.
    double radius_at(double z, double p) const;
    Status check() const;
    bool operator==(const FieldTable&) const = default;
};

/// How the shape of a waveguide's wall is given.
using WaveguideProfile = std::variant<TwoProfiles, OsseProfile, BezierProfile, FieldTable>;

/// The radius of a traced outline at a depth: straight between its points, the end radii beyond them.
double interpolate_profile(std::span<const ProfilePoint> points, double z);

/// Whether a traced outline can be a wall; `name` is "horizontal" or "vertical".
Status check_traced_profile(std::span<const ProfilePoint> points, std::string_view name);

/// The polar radius of the ellipse of semi-axes a (horizontal) and b (vertical) in the direction p.
double ellipse_radius(double a, double b, double p);

/// A table value for any indices: columns mirrored at both borders, rows extended straight beyond the ends.
double field_cell(const std::vector<std::vector<double>>& rows, long row, long column);

/// The wall's radius at a depth and an angle.
double wall_radius(const WaveguideProfile& profile, double z, double p);

/// The radii of the wall at a depth in the horizontal and in the vertical direction.
struct HalfWidths {
    double h = 0.0, v = 0.0;
};
HalfWidths half_widths_at(const WaveguideProfile& profile, double z);

/// Whether the profile describes the wall of a waveguide set into a baffle.
Status check_profile(const WaveguideProfile& profile);

} // namespace korvel::mesh
