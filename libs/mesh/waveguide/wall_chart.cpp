#include "mesh/waveguide/wall_chart.h"

#include "mesh/geometry/angles.h"
#include "mesh/geometry/arc_length.h"
#include "mesh/geometry/numbers.h"
#include "mesh/waveguide/wall_ring.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

constexpr std::size_t bisections = 60;

std::vector<double> section_arc_table(const SectionCurve& curve) {
    std::vector<double> table{0.0};
    Vec2 previous = curve(0.0);
    for (std::size_t j = 1; j <= WallChart::arc_steps; ++j) {
        const Vec2 point = curve(static_cast<double>(j) * quarter_turn / WallChart::arc_steps);
        table.push_back(table.back() + distance(previous, point));
        previous = point;
    }
    return table;
}

Vec2 section_point_at_fraction(const SectionCurve& curve, const std::vector<double>& table, double fraction) {
    if (fraction <= 0.0)
        return curve(0.0);
    if (fraction >= 1.0)
        return curve(quarter_turn);
    const double target = fraction * table.back();
    const auto found = std::ranges::lower_bound(table, target) - table.begin();
    const auto i = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(found, 1, WallChart::arc_steps));
    const double span = table[i] - table[i - 1];
    const double local = span > 0.0 ? std::clamp((target - table[i - 1]) / span, 0.0, 1.0) : 0.0;
    return curve((static_cast<double>(i - 1) + local) * quarter_turn / WallChart::arc_steps);
}

std::shared_ptr<const WallChart> build_chart(const WaveguideProfile& profile, double depth) {
    auto chart = std::make_shared<WallChart>();
    chart->profile = profile;
    chart->depth = depth;
    std::vector<std::array<Vec3, 5>> marks;
    for (std::size_t k = 0; k < WallChart::sample_count; ++k) {
        const double u = (1.0 - std::pow(1.0 - static_cast<double>(k) / 1024.0, 3)) * depth;
        const SectionCurve curve = section_curve(chart->profile, u, 1.0);
        std::vector<double> table = section_arc_table(curve);
        auto& five = marks.emplace_back();
        for (std::size_t j = 0; j < five.size(); ++j) {
            const Vec2 point = section_point_at_fraction(curve, table, static_cast<double>(j) / 4.0);
            five[j] = {point.x, point.y, u};
        }
        chart->parameters.push_back(u);
        chart->quarter_lengths.push_back(table.back());
        chart->arc_tables.push_back(std::move(table));
    }
    chart->lengths.push_back(0.0);
    for (std::size_t k = 1; k < WallChart::sample_count; ++k) {
        double step = 0.0;
        for (std::size_t j = 0; j < 5; ++j)
            step += length(marks[k][j] - marks[k - 1][j]) / 5.0;
        const double radius = (chart->quarter_lengths[k] + chart->quarter_lengths[k - 1]) / 2.0 / quarter_turn;
        chart->lengths.push_back(chart->lengths.back() + step / radius);
    }
    return chart;
}

/// The chart coordinates of a point of an entry's own frame.
Vec2 to_chart(const WallChart& chart, const std::vector<double>& along, double fraction, Vec2 local, bool cut) {
    const double u = interpolate(along, chart.parameters, local.y);
    const double quarter = interpolate(chart.parameters, chart.quarter_lengths, u);
    const double t = cut && local.x == 0.0 ? fraction * quarter_turn : (fraction + local.x / quarter) * quarter_turn;
    return {t, interpolate(chart.parameters, chart.lengths, u)};
}

} // namespace

std::shared_ptr<const WallChart> wall_chart(const WaveguideProfile& profile, double depth) {
    thread_local std::shared_ptr<const WallChart> cached;
    if (!cached || cached->depth != depth || !(cached->profile == profile))
        cached = build_chart(profile, depth);
    return cached;
}

Vec3 wall_point(const WallChart& chart, double u, double fraction) {
    const SectionCurve curve = section_curve(chart.profile, u, 1.0);
    const Vec2 point = section_point_at_fraction(curve, section_arc_table(curve), fraction);
    // On a plane of symmetry exactly, for the mirror image to share the point: cos(π/2) is not 0.
    if (fraction <= 0.0)
        return {point.x, 0.0, u};
    if (fraction >= 1.0)
        return {0.0, point.y, u};
    return {point.x, point.y, u};
}

double chart_fraction_at_angle(const WallChart& chart, double u, double angle) {
    if (angle <= 0.0)
        return 0.0;
    if (angle >= quarter_turn)
        return 1.0;
    const SectionCurve curve = section_curve(chart.profile, u, 1.0);
    double low = 0.0, high = quarter_turn;
    for (std::size_t step = 0; step < bisections; ++step) {
        const double middle = (low + high) / 2.0;
        (angle_of(curve(middle)) < angle ? low : high) = middle;
    }
    const std::vector<double> table = section_arc_table(curve);
    const double position = WallChart::arc_steps * ((low + high) / 2.0) / quarter_turn;
    const auto i = std::min(static_cast<std::size_t>(position), WallChart::arc_steps - 1);
    return (table[i] + (table[i + 1] - table[i]) * (position - static_cast<double>(i))) / table.back();
}

std::vector<double> fraction_line_lengths(const WallChart& chart, double fraction, double u_ref) {
    std::vector<double> along{0.0};
    Vec3 previous{};
    for (std::size_t k = 0; k < WallChart::sample_count; ++k) {
        const double u = chart.parameters[k];
        const Vec2 point =
            section_point_at_fraction(section_curve(chart.profile, u, 1.0), chart.arc_tables[k], fraction);
        const Vec3 here{point.x, point.y, u};
        if (k > 0)
            along.push_back(along.back() + length(here - previous));
        previous = here;
    }
    const double offset = interpolate(chart.parameters, along, u_ref);
    for (double& value : along)
        value -= offset;
    return along;
}

Polygon clip_to_half_plane(const Polygon& polygon, double side) {
    Polygon clipped;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2 p = polygon[i], q = polygon[(i + 1) % polygon.size()];
        const Vec2 crossing{0.0, p.y + (q.y - p.y) * p.x / (p.x - q.x)};
        if (side * p.x >= 0.0) {
            clipped.push_back({std::abs(p.x) < 1e-15 ? 0.0 : p.x, p.y});
            if (side * q.x < 0.0)
                clipped.push_back(crossing);
        } else if (side * q.x >= 0.0) {
            clipped.push_back(crossing);
        }
    }
    clipped.erase(std::unique(clipped.begin(), clipped.end()), clipped.end());
    return clipped;
}

Result<std::vector<ChartOutline>> place_entry_outlines(const WallChart& chart, const std::vector<WallEntry>& entries,
                                                       FunctionRef<double(const WallEntry&)> sampling_length) {
    std::vector<ChartOutline> placed;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const WallEntry& entry = entries[index];
        const std::size_t n = index + 1;
        const double spacing = sampling_length(entry);
        if (!(entry.centre_z > 0.0 && entry.centre_z < chart.depth))
            return fail("entry {}: its centre must lie on the walls, between the throat and the mouth", n);
        const double fraction = chart_fraction_at_angle(chart, entry.centre_z, entry.angle);
        const std::vector<double> along = fraction_line_lengths(chart, fraction, entry.centre_z);
        const double cut_side = fraction <= 0.0 ? 1.0 : fraction >= 1.0 ? -1.0 : 0.0;

        ChartOutline& outline = placed.emplace_back(ChartOutline{.entry = index});
        for (Polygon polygon : entry_outline(entry, spacing)) {
            if (cut_side != 0.0)
                polygon = resample_polygon(clip_to_half_plane(polygon, cut_side), spacing);
            if (polygon.size() <= 2)
                continue;
            for (Vec2& point : polygon)
                point = to_chart(chart, along, fraction, point, cut_side != 0.0);
            if (std::ranges::any_of(polygon, [&](Vec2 p) { return p.y <= 0.0 || p.y >= chart.largest_length(); }))
                return fail("entry {}: it reaches the throat or the mouth", n);
            if (std::ranges::any_of(polygon, [](Vec2 p) { return p.x < 0.0 || p.x > quarter_turn; }))
                return fail("entry {}: it crosses a plane of symmetry; centre it on the plane, or move it into the "
                            "quarter",
                            n);
            outline.polygons.push_back(std::move(polygon));
        }
    }
    return placed;
}

} // namespace korvel::mesh
