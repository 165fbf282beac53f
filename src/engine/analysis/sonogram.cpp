#include "engine/analysis/sonogram.h"

#include "base/log.h"
#include "base/parallel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace korvel::engine {
namespace {

using project::SonogramNormalization;

constexpr double top_of_band_hz = 20000.0;
constexpr double silent_db = -100.0;
constexpr double contour_db = -6.0;
/// A cell with a corner this low is silence, and has no contour.
constexpr double contour_silence_db = -90.0;
constexpr std::size_t max_width = 16000;
constexpr std::size_t max_rows = 500;

/// The grid of a sonogram: its frequencies and the angle of each row.
struct SonogramGrid {
    std::vector<double> freqs_hz;
    std::size_t audible_columns = 0; ///< Those up to 20 kHz.
    std::size_t rows = 0;
    double angle_min = 0.0;
    double angle_max = 0.0;

    double angle_of(double row) const {
        return angle_min + (angle_max - angle_min) * row / static_cast<double>(rows - 1);
    }
};

double largest_audible(std::span<const double> row, std::size_t audible_columns) {
    double largest = 0.0;
    for (std::size_t k = 0; k < audible_columns; ++k)
        largest = std::max(largest, row[k]);
    return largest;
}

/// `curve_value_at_frequency` at each frequency of the grid, found by bisection.
std::vector<double> resampled(std::span<const dsp::CurvePoint> points, std::span<const double> freqs_hz) {
    std::vector<double> values(freqs_hz.size(), 0.0);
    if (points.empty())
        return values;
    for (std::size_t k = 0; k < freqs_hz.size(); ++k) {
        const double f = freqs_hz[k];
        const auto at = std::ranges::lower_bound(points, f, {}, &dsp::CurvePoint::freq_hz);
        if (at == points.end())
            values[k] = points.back().value;
        else if (at->freq_hz == f || at == points.begin())
            values[k] = at->value;
        else {
            const dsp::CurvePoint& lower = *(at - 1);
            const double t = (f - lower.freq_hz) / (at->freq_hz - lower.freq_hz);
            values[k] = (1.0 - t) * lower.value + t * at->value;
        }
    }
    return values;
}

/// The curves on the grid's frequencies, each resampled once, and read between angles as
/// `value_at_angle_and_frequency` reads the curves themselves.
class GridCurves {
public:
    GridCurves(std::span<const SonogramCurve> curves, const std::vector<double>& freqs_hz) : curves_(curves) {
        values_ = parallel_map(curves.size(), [&](std::size_t i) { return resampled(curves[i].points, freqs_hz); });
        columns_ = freqs_hz.size();
    }

    /// The magnitudes at one angle.
    std::vector<double> at(double angle_deg) const {
        std::optional<std::size_t> lower;
        std::optional<std::size_t> upper;
        for (std::size_t i = 0; i < curves_.size(); ++i) {
            if (curves_[i].angle_deg <= angle_deg)
                lower = i;
            if (!upper && curves_[i].angle_deg >= angle_deg)
                upper = i;
        }
        std::vector<double> row(columns_, 0.0);
        if (lower && upper) {
            const double low_angle = curves_[*lower].angle_deg;
            const double high_angle = curves_[*upper].angle_deg;
            const double t = low_angle == high_angle ? 0.0 : (angle_deg - low_angle) / (high_angle - low_angle);
            for (std::size_t k = 0; k < columns_; ++k)
                row[k] = t == 0.0 ? values_[*lower][k] : (1.0 - t) * values_[*lower][k] + t * values_[*upper][k];
        } else if (const std::optional<std::size_t> only = lower ? lower : upper;
                   only && std::abs(curves_[*only].angle_deg - angle_deg) < 0.5) {
            row = values_[*only];
        }
        return row;
    }

private:
    std::span<const SonogramCurve> curves_;
    std::vector<std::vector<double>> values_;
    std::size_t columns_ = 0;
};

/// The angle whose magnitudes stand for 0°: 0° itself, or the nearest end of an orbit that does not reach it.
double zero_degree_row_angle(const SonogramGrid& grid) {
    return std::clamp(0.0, grid.angle_min, grid.angle_max);
}

/// The reference of each frequency, or one for all of them.
struct References {
    std::vector<double> per_frequency; ///< Empty when one serves all.
    double overall = 0.0;

    double at(std::size_t column) const { return per_frequency.empty() ? overall : per_frequency[column]; }
};

double to_db(double value, double reference, double floor_db) {
    double level = value > 0.0 ? 20.0 * std::log10(value / reference) : silent_db;
    if (!std::isnan(floor_db))
        level = std::max(level, floor_db);
    return level;
}

Rgba pixel_colour(double level_db, const SonogramParams& params) {
    if (params.highlight_clipping && level_db > params.display_max_db) {
        const double excess = std::min(std::max(level_db - params.display_max_db, 0.0), 1.0);
        const auto channel = [](double value) {
            return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
        };
        return {channel(255.0 - 10.0 * excess), channel(244.0 * excess), channel(238.0 * excess)};
    }
    return level_colour((level_db - params.display_min_db) / (params.display_max_db - params.display_min_db));
}

/// One edge of the level matrix that a contour may cross: between (row, column) and its neighbour along the
/// frequency (first) or the angle.
struct Edge {
    bool along_angle = false;
    std::size_t row = 0;
    std::size_t column = 0;

    auto operator<=>(const Edge&) const = default;
};

/// The -6 dB lines through a matrix of levels, by marching squares, chained into polylines.
class ContourTracer {
public:
    ContourTracer(const std::vector<std::vector<double>>& levels, const SonogramImage& axes)
        : levels_(levels), axes_(axes) {}

    std::vector<std::vector<ContourPoint>> trace() {
        link_segments();
        return chain();
    }

private:
    double level(std::size_t row, std::size_t column) const { return levels_[row][column]; }

    bool crossed(const Edge& edge) const {
        const double a = level(edge.row, edge.column);
        const double b = edge.along_angle ? level(edge.row + 1, edge.column) : level(edge.row, edge.column + 1);
        return (a - contour_db) * (b - contour_db) < 0.0;
    }

    void link(const Edge& a, const Edge& b) {
        adjacency_[a].push_back(b);
        adjacency_[b].push_back(a);
    }

    void link_segments() {
        const std::size_t rows = levels_.size();
        const std::size_t columns = rows > 0 ? levels_.front().size() : 0;
        for (std::size_t r = 0; r + 1 < rows; ++r)
            for (std::size_t c = 0; c + 1 < columns; ++c) {
                const double a = level(r, c);
                const double b = level(r, c + 1);
                const double d = level(r + 1, c);
                const double e = level(r + 1, c + 1);
                if (std::min({a, b, d, e}) <= contour_silence_db)
                    continue;
                const Edge ab{false, r, c}, de{false, r + 1, c}, ad{true, r, c}, be{true, r, c + 1};
                std::vector<Edge> edges;
                for (const Edge& edge : {ab, de, ad, be})
                    if (crossed(edge))
                        edges.push_back(edge);
                if (edges.size() == 2) {
                    link(edges[0], edges[1]);
                } else if (edges.size() == 4) {
                    // A saddle: the mean of the corners decides which corners are joined.
                    const double mean = (a + b + d + e) / 4.0;
                    if ((a - contour_db) * (mean - contour_db) > 0.0) {
                        link(ab, be);
                        link(ad, de);
                    } else {
                        link(ab, ad);
                        link(be, de);
                    }
                }
            }
    }

    ContourPoint point_of(const Edge& edge) const {
        const double l0 = level(edge.row, edge.column);
        const double l1 = edge.along_angle ? level(edge.row + 1, edge.column) : level(edge.row, edge.column + 1);
        const double t = std::clamp((contour_db - l0) / (l1 - l0), 0.0, 1.0);
        const double column = static_cast<double>(edge.column) + (edge.along_angle ? 0.0 : t);
        const double row = static_cast<double>(edge.row) + (edge.along_angle ? t : 0.0);
        const double rows = static_cast<double>(levels_.size() - 1);
        return {axes_.log_freq_min +
                    (axes_.log_freq_max - axes_.log_freq_min) * column / static_cast<double>(sonogram_columns - 1),
                axes_.angle_min + (axes_.angle_max - axes_.angle_min) * row / rows};
    }

    std::vector<std::vector<ContourPoint>> chain() {
        std::vector<Edge> starts;
        for (const auto& [edge, neighbours] : adjacency_)
            if (neighbours.size() == 1)
                starts.push_back(edge);
        for (const auto& [edge, neighbours] : adjacency_)
            starts.push_back(edge);
        std::set<std::pair<Edge, Edge>> visited;
        const auto segment = [](const Edge& a, const Edge& b) { return a < b ? std::pair(a, b) : std::pair(b, a); };
        const auto next_unvisited = [&](const Edge& from) -> std::optional<Edge> {
            for (const Edge& to : adjacency_[from])
                if (!visited.contains(segment(from, to)))
                    return to;
            return std::nullopt;
        };
        std::vector<std::vector<ContourPoint>> lines;
        for (const Edge& start : starts)
            while (const std::optional<Edge> first = next_unvisited(start)) {
                visited.insert(segment(start, *first));
                std::vector<ContourPoint> line{point_of(start), point_of(*first)};
                Edge last = *first;
                while (const std::optional<Edge> next = next_unvisited(last)) {
                    visited.insert(segment(last, *next));
                    line.push_back(point_of(*next));
                    last = *next;
                }
                lines.push_back(std::move(line));
            }
        return lines;
    }

    const std::vector<std::vector<double>>& levels_;
    const SonogramImage& axes_;
    std::map<Edge, std::vector<Edge>> adjacency_;
};

} // namespace

double curve_value_at_frequency(std::span<const dsp::CurvePoint> points, double freq_hz) {
    const dsp::CurvePoint* lower = nullptr;
    for (const dsp::CurvePoint& point : points) {
        if (point.freq_hz <= freq_hz) {
            if (point.freq_hz == freq_hz)
                return point.value;
            lower = &point;
            continue;
        }
        if (!lower)
            return point.value;
        const double t = (freq_hz - lower->freq_hz) / (point.freq_hz - lower->freq_hz);
        return (1.0 - t) * lower->value + t * point.value;
    }
    return lower ? lower->value : 0.0;
}

double value_at_angle_and_frequency(std::span<const SonogramCurve> curves, double angle_deg, double freq_hz) {
    const SonogramCurve* lower = nullptr;
    const SonogramCurve* upper = nullptr;
    for (const SonogramCurve& curve : curves) {
        if (curve.angle_deg <= angle_deg)
            lower = &curve;
        if (!upper && curve.angle_deg >= angle_deg)
            upper = &curve;
    }
    if (lower && upper) {
        const double low = curve_value_at_frequency(lower->points, freq_hz);
        if (lower->angle_deg == upper->angle_deg)
            return low;
        const double high = curve_value_at_frequency(upper->points, freq_hz);
        const double t = (angle_deg - lower->angle_deg) / static_cast<double>(upper->angle_deg - lower->angle_deg);
        return (1.0 - t) * low + t * high;
    }
    const SonogramCurve* only = lower ? lower : upper;
    if (only && std::abs(only->angle_deg - angle_deg) < 0.5)
        return curve_value_at_frequency(only->points, freq_hz);
    return 0.0;
}

std::size_t nearest_row_index(double lower, double upper, std::size_t rows, double target) {
    const auto whole_degrees = [](double distance) -> std::int64_t {
        if (std::isnan(distance))
            return 0;
        return static_cast<std::int64_t>(std::clamp(distance, -9.2e18, 9.2e18));
    };
    std::size_t best = 0;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < rows; ++i) {
        const double angle = lower + static_cast<double>(i) / static_cast<double>(rows - 1) * (upper - lower);
        const std::int64_t distance = whole_degrees(std::abs(angle - target));
        if (i == 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<SonogramImage> render_sonogram_image(std::span<const SonogramCurve> curves,
                                                   const SonogramParams& params) {
    if (curves.empty() || curves.front().points.empty() || params.rows < 2)
        return std::nullopt;
    SonogramImage image;
    image.normalization = params.normalization;
    image.angle_min = std::max(-params.angle_limit_deg, static_cast<double>(curves.front().angle_deg));
    image.angle_max = std::min(params.angle_limit_deg, static_cast<double>(curves.back().angle_deg));
    if (std::abs(image.angle_max - image.angle_min) < 0.1)
        return std::nullopt;

    const std::vector<dsp::CurvePoint>& first = curves.front().points;
    double start_hz = first.front().freq_hz;
    double end_hz = first.back().freq_hz;
    if (!std::isnan(params.freq_min_hz))
        start_hz = std::max(start_hz, params.freq_min_hz);
    if (!std::isnan(params.freq_max_hz))
        end_hz = std::min(end_hz, params.freq_max_hz);
    if (!std::isnan(params.freq_min_hz))
        end_hz = std::max(end_hz, params.freq_min_hz);
    image.log_freq_min = std::log10(start_hz);
    image.log_freq_max = std::log10(end_hz);

    SonogramGrid grid{.rows = params.rows, .angle_min = image.angle_min, .angle_max = image.angle_max};
    grid.freqs_hz.resize(sonogram_columns);
    for (std::size_t k = 0; k < sonogram_columns; ++k)
        grid.freqs_hz[k] =
            std::pow(10.0, image.log_freq_min + static_cast<double>(k) / static_cast<double>(sonogram_columns - 1) *
                                                    (image.log_freq_max - image.log_freq_min));
    while (grid.audible_columns < sonogram_columns && grid.freqs_hz[grid.audible_columns] <= top_of_band_hz)
        ++grid.audible_columns;
    log::debug("[DirectivitySonogram] Sampling {} freqs: {:.1}-{:.1} Hz", sonogram_columns, start_hz, end_hz);
    if (sonogram_columns > max_width || params.rows > max_rows) {
        log::error("[DirectivitySonogram] Image would be too large: {}×{}", sonogram_columns, params.rows);
        return std::nullopt;
    }

    const GridCurves on_grid(curves, grid.freqs_hz);
    const std::vector<std::vector<double>> magnitudes =
        parallel_map(params.rows, [&](std::size_t row) { return on_grid.at(grid.angle_of(static_cast<double>(row))); });
    for (const std::vector<double>& row : magnitudes)
        image.global_max = std::max(image.global_max, largest_audible(row, grid.audible_columns));
    if (!(image.global_max > 0.0))
        return std::nullopt;

    // The 0° reference comes from the curves at 0°, whatever row lies in the middle of the angle axis.
    References references{.overall = image.global_max};
    switch (params.normalization) {
    case SonogramNormalization::GlobalMax: break;
    case SonogramNormalization::NormalizeTo0deg:
        references.overall = largest_audible(on_grid.at(zero_degree_row_angle(grid)), grid.audible_columns);
        image.zero_deg_reference = references.overall;
        break;
    case SonogramNormalization::NormalizeToOnAxis:
        references.per_frequency = on_grid.at(zero_degree_row_angle(grid));
        image.on_axis_reference = references.per_frequency;
        break;
    case SonogramNormalization::NormalizeToAvgOnAxis: {
        const std::size_t low = nearest_row_index(grid.angle_min, grid.angle_max, params.rows, -10.0);
        const std::size_t high = nearest_row_index(grid.angle_min, grid.angle_max, params.rows, 10.0);
        references.per_frequency = magnitudes[low];
        if (grid.angle_of(static_cast<double>(low)) != grid.angle_of(static_cast<double>(high)))
            for (std::size_t k = 0; k < sonogram_columns; ++k)
                references.per_frequency[k] = (magnitudes[low][k] + magnitudes[high][k]) * 0.5;
        image.avg_on_axis_reference = references.per_frequency;
        break;
    }
    }

    const std::vector<std::vector<double>> levels = parallel_map(params.rows, [&](std::size_t r) {
        std::vector<double> row(sonogram_columns);
        for (std::size_t k = 0; k < sonogram_columns; ++k) {
            const double reference = references.at(k);
            double level = reference > 0.0 ? to_db(magnitudes[r][k], reference, params.floor_db) : silent_db;
            if (params.normalization == SonogramNormalization::GlobalMax)
                level = std::min(level, 0.0);
            row[k] = level;
        }
        return row;
    });
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (const std::vector<double>& row : levels)
        for (const double level : row)
            if (!std::isnan(level)) {
                lowest = std::min(lowest, level);
                highest = std::max(highest, level);
            }
    log::debug("[DirectivitySonogram] Creating image: {}×{} pixels, dB range: [{:.1}, {:.1}]", sonogram_columns,
               params.rows, lowest, highest);

    image.width = sonogram_columns;
    image.height = params.rows;
    // The top row of the picture is the last angle.
    image.pixels.resize(image.width * image.height);
    parallel_for(params.rows, [&](std::size_t line) {
        const std::vector<double>& row = levels[params.rows - 1 - line];
        for (std::size_t k = 0; k < sonogram_columns; ++k)
            image.pixels[line * sonogram_columns + k] = pixel_colour(row[k], params);
    });
    image.contours = ContourTracer(levels, image).trace();
    return image;
}

double sonogram_level_at(const SonogramImage& image, std::span<const SonogramCurve> curves, double floor_db,
                         double log_freq, double angle_deg) {
    const double freq_hz = std::pow(10.0, log_freq);
    const double value = value_at_angle_and_frequency(curves, angle_deg, freq_hz);
    const auto reference_in = [&](const std::optional<std::vector<double>>& list) -> std::optional<double> {
        if (!list || list->empty())
            return std::nullopt;
        const double position = (log_freq - image.log_freq_min) / (image.log_freq_max - image.log_freq_min) *
                                static_cast<double>(list->size() - 1);
        const auto index = position > 0.0 ? static_cast<std::size_t>(position) : 0;
        if (index >= list->size())
            return std::nullopt;
        return (*list)[index];
    };
    std::optional<double> reference;
    switch (image.normalization) {
    case SonogramNormalization::GlobalMax: reference = image.global_max; break;
    case SonogramNormalization::NormalizeTo0deg: reference = image.zero_deg_reference; break;
    case SonogramNormalization::NormalizeToOnAxis: reference = reference_in(image.on_axis_reference); break;
    case SonogramNormalization::NormalizeToAvgOnAxis: reference = reference_in(image.avg_on_axis_reference); break;
    }
    double level = value > 0.0 && reference && *reference > 0.0 ? 20.0 * std::log10(value / *reference) : silent_db;
    if (!std::isnan(floor_db))
        level = std::max(level, floor_db);
    return level;
}

} // namespace korvel::engine
