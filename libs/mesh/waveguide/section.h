#pragma once

#include "mesh/waveguide/expression.h"

#include <optional>
#include <variant>

namespace korvel::mesh {

/// A cross-section shape placed along a waveguide's wall, stretched to the wall's horizontal and vertical radii.
struct Section {
    struct Ellipse {
        bool operator==(const Ellipse&) const = default;
    };
    struct Superellipse {
        double exponent = 2.0;
        bool operator==(const Superellipse&) const = default;
    };
    struct Superformula {
        double m = 4.0, n1 = 2.0, n2 = 2.0, n3 = 2.0;
        bool operator==(const Superformula&) const = default;
    };
    struct Formula {
        std::string text;
        std::variant<Expression, std::string> expression; ///< The tree in θ, or what is wrong with the text.
        std::uint8_t full_turn = 255; ///< 0 the first quarter only, 1 the whole turn, 255 undecided.
        bool operator==(const Formula&) const = default;
    };
    using Shape = std::variant<Ellipse, Superellipse, Superformula, Formula>;

    Shape shape;
    double place = 1.0;    ///< The wall fraction where it applies, above 0 and at most 1.
    bool relative = false; ///< It scales the wall's own section instead of replacing it.

    /// The shape's radius at θ = 0 and at θ = 90°.
    std::pair<double, double> normalisers() const;
    /// The shape's radius at φ over the ellipse through its two normalisers.
    double relative_radius(double angle) const;
    /// The radius at φ of the shape stretched to the radii r1 (horizontal) and r2 (vertical).
    double stretched_radius(double r1, double r2, double angle) const;
    bool operator==(const Section&) const = default;
};

Status check_section(const Section& section);

/// The places must rise past the throat and stay within the mouth.
Status check_sections(const std::vector<Section>& sections);

/// The radius at place u and angle φ of the sections blended one into the next, from `base` before the first.
double blend_sections(const std::vector<Section>& sections, double u, FunctionRef<double(double)> base, double r1,
                      double r2, double angle);

} // namespace korvel::mesh
