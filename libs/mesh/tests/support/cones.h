#pragma once

#include "base/format.h"
#include "mesh/geometry/angles.h"
#include "mesh/waveguide/profile.h"

// The same conical waveguide, 12.5 to 80 mm over 60 mm, in each way a profile can be given.

namespace korvel::mesh::fixtures {

inline constexpr double cone_throat_m = 0.0125, cone_mouth_m = 0.08, cone_depth_m = 0.06;

inline BezierProfile bezier_cone() {
    return {.horizontal = {{0, cone_throat_m}, {cone_depth_m, cone_mouth_m}},
            .vertical = {{0, cone_throat_m}, {cone_depth_m, cone_mouth_m}},
            .exponents = {2.0}};
}

/// k = 1 and no termination make the OSSE wall a cone.
inline OsseProfile osse_cone() {
    const std::string coverage_deg = sformat("{}", degrees(std::atan((cone_mouth_m - cone_throat_m) / cone_depth_m)));
    const auto formula = [](std::string text) { return Parameter::read(std::move(text)).value(); };
    return {.a = formula(coverage_deg),
            .a0 = formula(coverage_deg),
            .k = formula("1"),
            .s = formula("0"),
            .n = formula("2"),
            .q = formula("1"),
            .h = formula("0"),
            .L = cone_depth_m,
            .r0 = cone_throat_m};
}

} // namespace korvel::mesh::fixtures
