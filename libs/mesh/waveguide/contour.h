#pragma once

#include "base/function_ref.h"
#include "mesh/waveguide/symmetry.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel::mesh {

/// Why a function of the angle around an axis does not describe a closed contour.
struct ContourFault {
    enum class Kind : std::uint8_t { NotANumber, NoClosure, Jump };
    Kind kind = Kind::NotANumber;
    double p = 0.0; ///< Where, in radians.
    double a = 0.0; ///< The value there, or just before the jump.
    double b = 0.0; ///< The value a turn further, or just after the jump.

    /// The fault in words, the quantity named as the user knows it and each value followed by its unit.
    std::string message(std::string_view name, std::string_view unit) const;
};

/// The symmetry of 361 samples over a whole turn, both ends included.
Symmetry symmetry_code(const std::vector<double>& samples);

/// Checks that f is a number at every angle, comes back to itself after a turn and has no jump; then gives the
/// sector of the turn that describes it.
std::variant<Symmetry, ContourFault> check_turn_contour(FunctionRef<double(double)> f);

/// The symmetry that two quantities of one waveguide keep together.
Symmetry combine_symmetry(Symmetry a, Symmetry b);

} // namespace korvel::mesh
