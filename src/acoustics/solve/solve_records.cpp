#include "acoustics/solve/solve_records.h"

#include "base/format.h"
#include "base/hash.h"
#include "base/overloaded.h"

#include <cmath>
#include <limits>

namespace korvel::acoustics {
namespace {

constexpr double micrometres_per_mm = 1e3;
constexpr double micrometres_per_m = 1e6;
constexpr double thousandths = 1e3;

/// The value times the scale, rounded half away from zero and saturated; 0 for what is not a number.
std::int64_t whole(double value, double scale) {
    const double scaled = std::round(value * scale);
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (scaled <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

std::string vector_text(const Vec3& v, double scale) {
    return sformat("[{}, {}, {}]", whole(v.x, scale), whole(v.y, scale), whole(v.z, scale));
}

} // namespace

const std::array<double, solve_frequency_count>& solve_frequencies() {
    static const auto frequencies = [] {
        std::array<double, solve_frequency_count> values{};
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = 20.0 * std::pow(62.5, static_cast<double>(i) / 48.0);
        return values;
    }();
    return frequencies;
}

std::string enclosure_description_text(const EnclosureSolveDescription& description) {
    const auto& box = description.box_mm;
    std::string text = sformat("box {} x {} x {} um, ", whole(box[0], micrometres_per_mm),
                               whole(box[1], micrometres_per_mm), whole(box[2], micrometres_per_mm));
    text += description.floor_mm ? sformat("{} um over a floor", whole(*description.floor_mm, micrometres_per_mm))
                                 : std::string("in free space");
    for (const SolveElement& element : description.elements) {
        text += sformat("\nelement {} at {} um facing {}, ", element.index,
                        vector_text(element.centre_mm, micrometres_per_mm), vector_text(element.normal, thousandths));
        text += std::visit(Overloaded{
                               [](const SolveDisk& disk) {
                                   return sformat("a disk of radius {} um", whole(disk.radius_m, micrometres_per_m));
                               },
                               [](const SolveRectangle& rectangle) {
                                   return sformat("a rectangle of half sides {} x {} um along {} and {}",
                                                  whole(rectangle.half_width_m, micrometres_per_m),
                                                  whole(rectangle.half_height_m, micrometres_per_m),
                                                  vector_text(rectangle.u_axis, thousandths),
                                                  vector_text(rectangle.v_axis, thousandths));
                               },
                           },
                           element.shape);
    }
    return text;
}

std::uint64_t solve_id(const EnclosureSolveDescription& description) {
    return SipHasher().write(enclosure_description_text(description)).write_u8(0xFF).finish();
}

std::string reason_log_text(const EdgeModelReason& reason) {
    return std::visit(Overloaded{
                          [](const NotABox&) { return std::string("NotABox"); },
                          [](const Leaning&) { return std::string("Leaning"); },
                          [](const NoElement&) { return std::string("NoElement"); },
                          [](const SidesAndTop&) { return std::string("SidesAndTop"); },
                          [](const Layout& layout) { return sformat("Layout(\"{}\")", layout.text); },
                      },
                      reason);
}

Vec3 EnclosureTransfer::to_solve_frame(const Vec3& point_mm) const {
    const double a = quarter_turn ? -point_mm.y : point_mm.x;
    const double b = quarter_turn ? point_mm.x : point_mm.y;
    const Vec3 local{a / 1000.0, b / 1000.0, (point_mm.z - z0_mm) / 1000.0};
    const auto& m = matrix;
    return Vec3{m[0] * local.x + m[3] * local.y + m[6] * local.z, m[1] * local.x + m[4] * local.y + m[7] * local.z,
                m[2] * local.x + m[5] * local.y + m[8] * local.z} +
           translation_m;
}

} // namespace korvel::acoustics
