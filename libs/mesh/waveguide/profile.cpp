#include "mesh/waveguide/profile.h"

#include "base/contract.h"
#include "base/overloaded.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

/// Catmull-Rom through p1 and p2, t running from 0 at p1 to 1 at p2.
double catmull_rom(double p0, double p1, double p2, double p3, double t) {
    return 0.5 * ((-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (p2 - p0) * t +
                  2 * p1);
}

/// floor(value) within [0, top]; NaN gives 0.
long cell_below(double value, long top) {
    const double below = std::floor(value);
    return below >= 1.0 ? std::min(static_cast<long>(std::min(below, 1e15)), top) : 0;
}

double last_z(std::span<const ProfilePoint> points) {
    return points.empty() ? 0.0 : points.back().z;
}

} // namespace

double interpolate_profile(std::span<const ProfilePoint> points, double z) {
    require(points.size() >= 2, "a traced profile of two points at least");
    const auto below = std::ranges::count_if(points, [z](const ProfilePoint& point) { return point.z < z; });
    const auto c = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(below, 1, std::ssize(points) - 1));
    const ProfilePoint a = points[c - 1], b = points[c];
    const double t = std::clamp((z - a.z) / (b.z - a.z), 0.0, 1.0);
    return a.r + (b.r - a.r) * t;
}

Status check_traced_profile(std::span<const ProfilePoint> points, std::string_view name) {
    if (points.size() < 2)
        return fail("the {} profile needs two points at least", name);
    if (points.front().z != 0.0)
        return fail("the {} profile must start at z = 0", name);
    if (!std::ranges::all_of(points, [](const ProfilePoint& p) { return std::isfinite(p.z) && is_positive(p.r); }))
        return fail("the {} profile's radii must be positive", name);
    for (std::size_t k = 1; k < points.size(); ++k)
        if (!(points[k].z > points[k - 1].z))
            return fail("the {} profile's z must increase", name);
    return {};
}

double ellipse_radius(double a, double b, double p) {
    return a * b / std::hypot(b * std::cos(p), a * std::sin(p));
}

double field_cell(const std::vector<std::vector<double>>& rows, long row, long column) {
    const auto row_count = std::ssize(rows);
    const auto columns = std::ssize(rows.front());
    if (column < 0)
        column = std::min(-column, columns - 1);
    else if (column >= columns)
        column = 2 * columns - column < 3 ? 0 : 2 * columns - column - 2;
    const auto value = [&](long r) {
        const auto& cells = rows[static_cast<std::size_t>(std::clamp(r, 0L, row_count - 1))];
        require(std::ssize(cells) == columns, "a field's rows of equal length");
        return cells[static_cast<std::size_t>(column)];
    };
    if (row < 0 && row_count >= 2)
        return 2 * value(0) - value(1);
    if (row >= row_count && row_count >= 2)
        return value(row_count - 1) +
               static_cast<double>(row - row_count + 1) * (value(row_count - 1) - value(row_count - 2));
    return value(row);
}

double FieldTable::radius_at(double z, double p) const {
    double angle = std::fmod(p, half_turn);
    if (angle < 0.0)
        angle += half_turn;
    if (angle > quarter_turn)
        angle = half_turn - angle;
    const auto row_count = std::ssize(rows), columns = std::ssize(rows.front());
    const double x = static_cast<double>(columns - 1) * angle / quarter_turn;
    const double y = static_cast<double>(row_count - 1) * std::min(std::max(z / length, 0.0), 1.0);
    const long i = cell_below(y, row_count - 2), j = cell_below(x, columns - 2);
    const double fy = y - static_cast<double>(i), fx = x - static_cast<double>(j);
    std::array<double, 4> along_rows{};
    for (long a = -1; a <= 2; ++a) {
        const auto cell = [&](long b) { return field_cell(rows, i + a, j + b); };
        along_rows[static_cast<std::size_t>(a + 1)] = catmull_rom(cell(-1), cell(0), cell(1), cell(2), fx);
    }
    return catmull_rom(along_rows[0], along_rows[1], along_rows[2], along_rows[3], fy);
}

Status FieldTable::check() const {
    if (!is_positive(length))
        return fail("a field's length must be positive");
    if (rows.size() < 2 || rows.front().size() < 2)
        return fail("a field needs two rows and two columns at least");
    if (!std::ranges::all_of(rows, [&](const auto& row) { return row.size() == rows.front().size(); }))
        return fail("a field's rows must all have the same columns");
    for (const auto& row : rows)
        if (!std::ranges::all_of(row, is_positive))
            return fail("a field's radii must be positive");
    return {};
}

double wall_radius(const WaveguideProfile& profile, double z, double p) {
    return std::visit(
        Overloaded{
            [&](const TwoProfiles& traced) {
                const double h = interpolate_profile(traced.horizontal, z);
                const double v = interpolate_profile(traced.vertical, z);
                const auto base = [&](double angle) { return ellipse_radius(h, v, angle); };
                return blend_sections(traced.sections, z / last_z(traced.horizontal), base, h, v, p);
            },
            [&](const OsseProfile& osse) {
                const double length = osse.total_length(), a = std::clamp(z, 0.0, length);
                return OsseCurve(osse, p).point(a, a / length).y;
            },
            [&](const BezierProfile& bezier) { return BezierSection(bezier, bezier.u_at_depth(z)).point(p).radius; },
            [&](const FieldTable& field) { return field.radius_at(z, p); },
        },
        profile);
}

HalfWidths half_widths_at(const WaveguideProfile& profile, double z) {
    if (const auto* traced = std::get_if<TwoProfiles>(&profile))
        return {interpolate_profile(traced->horizontal, z), interpolate_profile(traced->vertical, z)};
    return {wall_radius(profile, z, 0.0), wall_radius(profile, z, quarter_turn)};
}

Status check_profile(const WaveguideProfile& profile) {
    return std::visit(Overloaded{
                          [](const TwoProfiles& traced) -> Status {
                              if (Status h = check_traced_profile(traced.horizontal, "horizontal"); !h)
                                  return h;
                              if (Status v = check_traced_profile(traced.vertical, "vertical"); !v)
                                  return v;
                              const double zh = last_z(traced.horizontal), zv = last_z(traced.vertical);
                              if (!(std::abs(zh - zv) <= std::max(zh, zv) * 1e-9))
                                  return fail("the two profiles must have the same length");
                              return check_sections(traced.sections);
                          },
                          [](const OsseProfile& osse) -> Status {
                              if (Status valid = check_osse_profile(osse); !valid)
                                  return valid;
                              if (osse.turn != 0.0)
                                  return fail("a turned OSSE (Rot) folds its mouth back, out of the baffle's plane: "
                                              "it stands free");
                              return {};
                          },
                          [](const BezierProfile& bezier) { return check_bezier_in_baffle(bezier); },
                          [](const FieldTable& field) { return field.check(); },
                      },
                      profile);
}

} // namespace korvel::mesh
