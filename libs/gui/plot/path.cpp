#include "gui/plot/path.h"

namespace korvel::gui {
namespace {

/// Lines are cut this far outside the frame, so that their ends never show.
constexpr float overshoot = 4;
/// What moves by less than this many pixels within one column is drawn as a single point.
constexpr float flat_px = 0.75f;
constexpr float gap_per_dash = 0.618f;

Vec2 narrowed(PlotPoint point) {
    return {float(point.x), float(point.y)};
}

/// Moves the end `end` of a segment along it until one of its coordinates lies within `range`.
void pull_into(PlotPoint& end, PlotPoint other, double PlotPoint::*along, double PlotPoint::*across, PlotRange range) {
    const double edge = std::clamp(end.*along, range.min, range.max);
    if (edge == end.*along)
        return;
    // Measured from the nearer point, whose digits still mean something at the edge.
    const PlotPoint base = std::abs(other.*along - edge) < std::abs(end.*along - edge) ? other : end;
    end.*across = base.*across + (edge - base.*along) / (other.*along - end.*along) * (other.*across - end.*across);
    end.*along = edge;
}

/// Cuts a segment to the box; false when nothing is left.
bool clip(PlotPoint& from, PlotPoint& to, const PlotBounds& box) {
    const auto clip_along = [&](double PlotPoint::*along, double PlotPoint::*across, PlotRange range) {
        if (std::max(from.*along, to.*along) < range.min || std::min(from.*along, to.*along) > range.max)
            return false;
        const PlotPoint start = from;
        pull_into(from, to, along, across, range);
        pull_into(to, start, along, across, range);
        return true;
    };
    return clip_along(&PlotPoint::x, &PlotPoint::y, box.x) && clip_along(&PlotPoint::y, &PlotPoint::x, box.y) &&
           from.finite() && to.finite();
}

/// Consecutive points of a path in one pixel column.
struct Column {
    std::span<const Vec2> points;
    float top;
    float bottom;
    int turns; ///< Between going up and going down.
};

Column first_column(std::span<const Vec2> path, float pixels_per_point) {
    const auto pixel = [&](Vec2 point) { return int(point.x * pixels_per_point); };
    const int first_pixel = pixel(path[0]);
    Column column{{}, path[0].y, path[0].y, 0};
    float heading = 0;
    std::size_t count = 1;
    for (; count < path.size() && pixel(path[count]) == first_pixel; ++count) {
        const float step = path[count].y - path[count - 1].y;
        column.turns += step * heading < 0;
        heading = step;
        column.top = std::min(column.top, path[count].y);
        column.bottom = std::max(column.bottom, path[count].y);
    }
    column.points = path.first(count);
    return column;
}

/// Appends the first point of a column, its extremes and its last point.
void append_outline(std::vector<Vec2>& line, const Column& column) {
    line.push_back(column.points.front());
    for (const Vec2 point : column.points.subspan(1, column.points.size() - 2))
        if ((point.y == column.top || point.y == column.bottom) && point.y != line.back().y)
            line.push_back(point);
    line.push_back(column.points.back());
}

} // namespace

void for_each_visible_stretch(std::span<const PlotPoint> points, const PlotTransform& transform,
                              FunctionRef<void(std::span<const Vec2>)> visit) {
    const Rect limits = transform.frame().expanded(overshoot);
    const PlotBounds box{{limits.left(), limits.right()}, {limits.top(), limits.bottom()}};
    static thread_local std::vector<Vec2> buffer;
    std::vector<Vec2>& stretch = buffer;
    stretch.clear();
    const auto end_stretch = [&] {
        if (stretch.size() >= 2)
            visit(stretch);
        stretch.clear();
    };

    PlotPoint previous{std::numeric_limits<double>::quiet_NaN(), 0};
    bool previous_inside = false;
    for (const PlotPoint& point : points) {
        const PlotPoint current{transform.screen_x(point.x), transform.screen_y(point.y)};
        const bool inside = box.contains(current);
        if (inside && previous_inside) [[likely]] {
            stretch.push_back(narrowed(current));
        } else {
            PlotPoint from = previous;
            PlotPoint to = current;
            const bool crosses = from.finite() && to.finite() && clip(from, to, box);
            if (crosses && !previous_inside)
                stretch.push_back(narrowed(from));
            if (crosses || inside)
                stretch.push_back(narrowed(to));
            if (!inside)
                end_stretch();
        }
        previous = current;
        previous_inside = inside;
    }
    end_stretch();
}

void merge_columns(std::span<const Vec2> path, float pixels_per_point, std::vector<Vec2>* bars,
                   FunctionRef<void(std::vector<Vec2>&)> visit) {
    static thread_local std::vector<Vec2> buffer;
    std::vector<Vec2>& line = buffer;
    line.clear();
    bool after_bar = false;
    while (!path.empty()) {
        const Column column = first_column(path, pixels_per_point);
        const Vec2 first = column.points.front();
        const Vec2 last = column.points.back();
        path = path.subspan(column.points.size());

        const bool flat = (column.bottom - column.top) * pixels_per_point < flat_px;
        const bool bar = bars && !flat && column.turns >= (after_bar ? 1 : 2);
        if (bar) {
            const float joint = after_bar ? line.back().y : first.y;
            bars->push_back({first.x, std::min(column.top, joint)});
            bars->push_back({first.x, std::max(column.bottom, joint)});
            if (!after_bar && !line.empty()) {
                line.push_back(first);
                visit(line);
            }
            line.assign(1, last);
        } else if (flat) {
            line.push_back({(first.x + last.x) / 2, (column.top + column.bottom) / 2});
        } else {
            append_outline(line, column);
        }
        after_bar = bar;
    }
    if (line.size() >= 2)
        visit(line);
}

void drop_collinear(std::vector<Vec2>& path, float tolerance) {
    if (path.size() < 3)
        return;
    // The slopes from the last kept point that pass near every point since then form a fan, which only narrows.
    std::size_t kept = 1;
    Vec2 anchor = path[0];
    float lowest_slope = 0;
    float highest_slope = 0;
    const auto open_fan = [&](Vec2 through) {
        const Vec2 offset = through - anchor;
        const float per_x = 1 / offset.x;
        lowest_slope = offset.x > 0 ? (offset.y - tolerance) * per_x : unbounded;
        highest_slope = (offset.y + tolerance) * per_x;
    };
    open_fan(path[1]);
    for (std::size_t index = 2; index < path.size(); ++index) {
        const Vec2 previous = path[index - 1];
        const Vec2 offset = path[index] - anchor;
        const float per_x = 1 / offset.x;
        const float slope = offset.y * per_x;
        if (path[index].x >= previous.x && slope >= lowest_slope && slope <= highest_slope) {
            lowest_slope = std::max(lowest_slope, slope - tolerance * per_x);
            highest_slope = std::min(highest_slope, slope + tolerance * per_x);
        } else {
            path[kept++] = anchor = previous;
            open_fan(path[index]);
        }
    }
    path[kept++] = path.back();
    path.resize(kept);
}

void for_each_dash(std::span<const Vec2> path, LineStyle style, float width,
                   FunctionRef<void(std::span<const Vec2>)> visit) {
    const bool dots = style.kind == LineStyle::Kind::Dotted;
    const float drawn = std::max(1.0f, dots ? width : style.length);
    const float skipped = std::max(1.0f, dots ? style.length - width : style.length * gap_per_dash);

    std::vector<Vec2> dash(path.begin(), path.begin() + !path.empty());
    float remaining = drawn;
    for (std::size_t index = 1; index < path.size(); ++index) {
        const Vec2 step = path[index] - path[index - 1];
        const float length = step.length();
        for (; remaining < length; remaining += dash.empty() ? skipped : drawn) {
            dash.push_back(path[index - 1] + step * (remaining / length));
            if (dash.size() > 1) {
                visit(dash);
                dash.clear();
            }
        }
        remaining -= length;
        if (!dash.empty())
            dash.push_back(path[index]);
    }
    if (dash.size() > 1)
        visit(dash);
}

} // namespace korvel::gui
