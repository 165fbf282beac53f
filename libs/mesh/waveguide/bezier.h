#pragma once

#include "mesh/waveguide/morph.h"
#include "mesh/waveguide/section.h"

#include <memory>
#include <optional>

namespace korvel::mesh {

/// A control point (z, r) of a meridian.
struct BezierPoint {
    double z = 0.0, r = 0.0;
    bool operator==(const BezierPoint&) const = default;
};

/// The wall as two Bézier meridians over one parameter u from the throat (0) to the mouth (1), with superellipse
/// cross-sections between them.
struct BezierProfile {
    struct MorphAlong {
        std::vector<double> share; ///< The morph's progress along the wall, a Bézier curve of u.
        Morph morph;
        bool operator==(const MorphAlong&) const = default;
    };

    std::vector<BezierPoint> horizontal;               ///< At p = 0.
    std::vector<BezierPoint> vertical;                 ///< At p = 90°.
    std::vector<double> exponents;                     ///< Of the cross-sections' superellipse, over u.
    std::vector<std::vector<double>> radial_harmonics; ///< Relative radius changes A_k(u).
    std::vector<std::vector<double>> axial_harmonics;  ///< Axial shifts B_k(u), metres.
    std::vector<Section> sections;
    std::optional<MorphAlong> morph;

    /// The u at which the horizontal meridian reaches depth z; 0 before it starts, 1 beyond its end.
    double u_at_depth(double z) const;
    bool operator==(const BezierProfile&) const = default;
};

/// A Bézier profile's cross-section at one u.
class BezierSection {
public:
    BezierSection(const BezierProfile& profile, double u);

    /// The wall's radius and depth at angle p.
    struct WallPoint {
        double radius = 0.0, z = 0.0;
    };
    WallPoint point(double p) const;

private:
    const BezierProfile* profile_;
    std::vector<double> radial_, axial_;
    BezierPoint horizontal_, vertical_;
    double exponent_ = 2.0, u_ = 0.0, morph_weight_ = 0.0;
    struct Mouth;
    std::shared_ptr<const Mouth> mouth_; ///< The section at the mouth without morph, when the profile has one.
};

/// The d + 1 Bernstein values of degree d at x.
std::vector<double> bernstein(std::size_t degree, double x);

/// Whether every Bézier profile can be evaluated.
Status check_bezier_profile(const BezierProfile& profile);

/// Whether the profile stands in a baffle: flat cross-sections and a wall that never turns back.
Status check_bezier_in_baffle(const BezierProfile& profile);

bool bezier_sections_flat(const BezierProfile& profile);

} // namespace korvel::mesh
