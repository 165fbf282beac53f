#pragma once

#include "mesh/geometry/vec2.h"
#include "mesh/waveguide/expression.h"
#include "mesh/waveguide/morph.h"
#include "mesh/waveguide/symmetry.h"

#include <optional>
#include <variant>

// Angle parameters are degrees; the bulge h is millimetres; p is radians around the axis.

namespace korvel::mesh {

/// A formula of p with its source text, which is kept for display.
struct Parameter {
    std::string text;
    Expression expression;

    /// Reads the text; what is wrong with it is the error.
    static Result<Parameter> read(std::string text);
    double at(double p) const { return expression.eval(p); }
    bool operator==(const Parameter&) const = default;
};

/// The shapes of a guiding curve.
struct GuideSuperellipse {
    double exponent = 2.0; ///< Below 2 it acts as 2.
    bool operator==(const GuideSuperellipse&) const = default;
};
struct GuideSuperformula {
    double a = 1.0, b = 1.0, m1 = 4.0, m2 = 4.0, n1 = 2.0, n2 = 2.0, n3 = 2.0;
    bool operator==(const GuideSuperformula&) const = default;
};

/// A closed outline across the waveguide through which its wall must pass.
struct GuidingCurve {
    std::variant<GuideSuperellipse, GuideSuperformula> shape;
    bool depth_absolute = false;
    double depth = 1.0; ///< Metres when `depth_absolute`, else a fraction of L.
    double width = 0.0;
    double aspect_ratio = 1.0; ///< Its height over its width.
    double rotation = 0.0;     ///< Degrees about the axis.

    /// The outline's distance from the axis in the direction p.
    double distance_at(double p) const;
    Status check(double L) const;
    bool operator==(const GuidingCurve&) const = default;
};

/// An oblate-spheroid throat widening into a cone and bent into a termination, with an optional throat extension,
/// slot, turn, guiding curve and morph.
struct OsseProfile {
    std::optional<GuidingCurve> guide; ///< When present, the coverage makes the wall pass through it.
    Parameter a, a0, k, s, n, q, h;
    std::optional<Morph> morph;
    double L = 0.0;  ///< Axial length of the OSSE part.
    double r0 = 0.0; ///< The throat's radius.
    double extension_length = 0.0;
    double extension_angle = 0.0; ///< Degrees; positive narrows toward the driver.
    double slot_length = 0.0;
    double turn = 0.0; ///< Degrees about the throat point.
    bool morph_in_slot = true;

    /// The depth of the mouth below the driver.
    double total_length() const { return L + extension_length + slot_length; }

    /// The coverage in degrees that takes the wall through the guiding curve at p; NaN when none does.
    double coverage_at(double p) const;
    bool operator==(const OsseProfile&) const = default;
};

/// An OSSE profile evaluated at one angle p.
class OsseCurve {
public:
    OsseCurve(const OsseProfile& profile, double p);

    /// The wall point (z, r) at axial position `a` from the start of the throat extension; u drives the bulge.
    Vec2 point(double a, double u) const;
    /// The point at the fraction u of the whole axial length.
    Vec2 point_at(double u) const;

private:
    double morph_weight(double x) const;

    double extension_length_, extension_slope_, turn_cos_ = 1.0, turn_sin_ = 0.0;
    double tan_a_, tan_a0_, k_, s_, n_, q_, L_, r0_, slot_length_, osse_start_, h_;
    std::optional<Morph> morph_;
    double fixed_part_ = 0.0, amplitude_ = 0.0;
};

/// The angles a check visits: `steps` a quarter turn over the sector of the symmetry, from the first at 0 or more.
std::vector<double> check_angles(Symmetry symmetry, std::size_t steps);

Status check_osse_profile(const OsseProfile& profile);

} // namespace korvel::mesh
