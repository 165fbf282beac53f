#include "gui/plot/series.h"

#include "base/overloaded.h"

namespace korvel::gui {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

/// A curve with fewer visible points a column than this is thinned directly, not through an outline.
constexpr double outline_density = 8;

/// Columns 0 to `count`, each 1 / `per_unit` wide from `origin` on. All that lies to one side is one more column.
struct Columns {
    double origin;
    double per_unit;
    double count;

    double position(double x) const { return (x - origin) * per_unit; }
    PlotRange around(double position) const {
        if (position < 0)
            return {-infinity, 0};
        if (position >= count)
            return {count, infinity};
        const auto index = double(std::int64_t(position));
        return {index, index + 1};
    }
};

struct IndexRange {
    std::size_t begin;
    std::size_t end;

    double size() const { return double(end - begin); }
};

/// Consecutive points in one column.
struct Run {
    std::size_t first, lowest, highest, last;
    std::size_t next; ///< The first finite point after the run.
};

template <class Points>
Run run_from(const Points& points, std::size_t first, std::size_t end, const Columns& columns, PlotRange column) {
    Run run{first, first, first, first, first + 1};
    double low = points[first].y;
    double high = low;
    for (; run.next < end; ++run.next) {
        const PlotPoint point = points[run.next];
        if (!point.finite()) [[unlikely]]
            continue;
        const double position = columns.position(point.x);
        if (position < column.min || position >= column.max)
            break;
        run.last = run.next;
        run.lowest = point.y < low ? run.next : run.lowest;
        run.highest = point.y > high ? run.next : run.highest;
        low = std::min(low, point.y);
        high = std::max(high, point.y);
    }
    return run;
}

template <class Points>
void thin(const Points& points, IndexRange range, const Columns& columns, std::vector<PlotPoint>& out) {
    std::size_t index = range.begin;
    while (index < range.end && !points[index].finite())
        ++index;
    while (index < range.end) {
        const PlotRange column = columns.around(columns.position(points[index].x));
        const Run run = run_from(points, index, range.end, columns, column);
        out.push_back(points[run.first]);
        if (std::isfinite(column.span())) {
            const auto [earlier, later] = std::minmax(run.lowest, run.highest);
            if (earlier != run.first && earlier != run.last)
                out.push_back(points[earlier]);
            if (later != earlier && later != run.last)
                out.push_back(points[later]);
        }
        if (run.last != run.first)
            out.push_back(points[run.last]);

        index = run.next;
        const bool skipped_some = index < range.end && index > run.last + 1;
        if (skipped_some && std::abs(points[index].x - points[run.last].x) * columns.per_unit > 1)
            out.push_back({points[run.last].x, not_a_number});
    }
}

template <class Points>
void thin_for(const Points& points, IndexRange range, const PlotRange& visible, double columns,
              std::vector<PlotPoint>& out) {
    if (columns >= 1 && visible.valid() && range.size() > 2 * std::floor(columns))
        return thin(points, range, {visible.min, columns / visible.span(), std::ceil(columns)}, out);
    for (std::size_t index = range.begin; index < range.end; ++index)
        out.push_back(points[index]);
}

/// The number of points of an ascending list that lie before `x`.
template <class Points>
std::size_t count_before(const Points& points, double x) {
    IndexRange range{0, points.size()};
    while (range.begin < range.end) {
        const std::size_t middle = (range.begin + range.end) / 2;
        if (points[middle].x < x)
            range.begin = middle + 1;
        else
            range.end = middle;
    }
    return range.begin;
}

/// The points of an ascending list within `visible`, with a neighbour on each side.
template <class Points>
IndexRange visible_part(const Points& points, const PlotRange& visible) {
    if (!visible.valid())
        return {0, points.size()};
    const std::size_t begin = count_before(points, visible.min);
    const std::size_t end = count_before(points, std::nextafter(visible.max, infinity));
    return {begin > 0 ? begin - 1 : 0, std::min(end + 1, points.size())};
}

template <class Points>
PlotBounds bounds_of(const Points& points) {
    PlotBounds bounds;
    for (std::size_t index = 0; index < points.size(); ++index)
        bounds.include(points[index]);
    return bounds;
}

} // namespace

PlotCurve::PlotCurve(std::vector<PlotPoint> points) : bounds_(bounds_of(points)) {
    const auto out_of_order = [](PlotPoint a, PlotPoint b) { return !(a.x <= b.x); };
    ascending_ = std::adjacent_find(points.begin(), points.end(), out_of_order) == points.end();
    data_ = std::move(points);
}

PlotCurve::PlotCurve(Samples owner, const SampledValues& values)
    : owner_(std::move(owner)), data_(values), bounds_(bounds_of(values)) {}

std::size_t PlotCurve::size() const {
    return std::visit([](const auto& points) { return points.size(); }, data_);
}

PlotPoint PlotCurve::operator[](std::size_t index) const {
    return std::visit([&](const auto& points) { return points[index]; }, data_);
}

const std::vector<PlotPoint>& PlotCurve::outline(int exponent) const {
    Outline& latest = outlines_.front();
    const auto fits = [&] { return latest.exponent == exponent && !latest.points.empty(); };
    if (!fits())
        std::swap(latest, outlines_.back());
    if (!fits()) {
        latest.exponent = exponent;
        latest.points.clear();
        const Columns buckets{bounds_.x.min, std::ldexp(1.0, -exponent), 0x1p62};
        std::visit([&](const auto& points) { thin(points, {0, points.size()}, buckets, latest.points); }, data_);
    }
    return latest.points;
}

void PlotCurve::decimate(const PlotRange& visible, double columns, std::vector<PlotPoint>& out) const {
    out.clear();
    const auto decimate_points = [&](const auto& points) {
        const IndexRange range = ascending_ ? visible_part(points, visible) : IndexRange{0, points.size()};
        if (!ascending_ || !visible.valid() || columns < 1 || range.size() < outline_density * columns)
            return thin_for(points, range, visible, columns, out);
        // Buckets of half a pixel to one, fixed to the data: panning reuses them, and the curve does not shimmer.
        const std::vector<PlotPoint>& coarse = outline(std::ilogb(visible.span() / columns));
        const IndexRange part = visible_part(coarse, visible);
        out.assign(coarse.begin() + std::ptrdiff_t(part.begin), coarse.begin() + std::ptrdiff_t(part.end));
    };
    std::visit(decimate_points, data_);
}

Series::Series(PlotCurveRef curve) {
    if (curve)
        data_ = std::move(curve);
}

std::size_t Series::size() const {
    return std::visit(Overloaded{[](const PlotCurveRef& curve) { return curve->size(); },
                                 [](const auto& points) { return points.size(); }},
                      data_);
}

PlotPoint Series::operator[](std::size_t index) const {
    return std::visit(Overloaded{[&](const PlotCurveRef& curve) { return (*curve)[index]; },
                                 [&](const auto& points) { return PlotPoint(points[index]); }},
                      data_);
}

PlotBounds Series::bounds() const {
    return std::visit(Overloaded{[](const PlotCurveRef& curve) { return curve->bounds(); },
                                 [](const auto& points) { return bounds_of(points); }},
                      data_);
}

void decimate_for_display(const Series& series, const PlotRange& visible, double columns, std::vector<PlotPoint>& out) {
    out.clear();
    std::visit(Overloaded{[&](const PlotCurveRef& curve) { curve->decimate(visible, columns, out); },
                          [&](const SampledValues& values) {
                              thin_for(values, visible_part(values, visible), visible, columns, out);
                          },
                          [&](const auto& points) {
                              thin_for(std::span<const PlotPoint>(points), {0, points.size()}, visible, columns, out);
                          }},
               series.data_);
}

} // namespace korvel::gui
