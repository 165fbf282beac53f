#include "agent/tools/curve_table.h"

#include "base/format.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

constexpr double grid_end_tolerance = 1.0001;

/// How far a row's levels may move when read at its label's frequency.
constexpr double label_reading_tolerance_db = 0.05;

/// Past these, a label takes no more decimals: its rounding is then far under any curve's resolution.
constexpr int most_label_decimals = 6;

/// The frequency written with `decimals` more than frequency_label() writes.
std::string label_with(double freq_hz, int decimals) {
    return freq_hz < 1000.0 ? format_decimals(decimals, freq_hz)
                            : format_decimals(decimals + 2, freq_hz / 1000.0) + "k";
}

/// The frequency that a label stands for.
double label_value_hz(const std::string& label) {
    const bool kilo = label.ends_with('k');
    const double value = parse_double(kilo ? std::string_view(label).substr(0, label.size() - 1) : label).value();
    return kilo ? value * 1000.0 : value;
}

/// The step between two labels with `decimals` more than frequency_label() writes, at this frequency.
double label_step_hz(double freq_hz, int decimals) {
    return std::pow(10.0, -decimals) * (freq_hz < 1000.0 ? 1.0 : 10.0);
}

bool reads_alike(const LevelReader& column, double freq_hz, double label_hz) {
    const std::optional<double> at_row = column(freq_hz);
    const std::optional<double> at_label = column(label_hz);
    if (!at_row || !at_label)
        return at_row.has_value() == at_label.has_value();
    return std::abs(*at_label - *at_row) < label_reading_tolerance_db;
}

} // namespace

std::vector<double> frequency_grid(double f_min, double f_max, double points_per_octave) {
    const double step = std::exp2(1.0 / points_per_octave);
    std::vector<double> grid;
    for (double freq_hz = f_min; std::isfinite(freq_hz) && freq_hz <= f_max * grid_end_tolerance; freq_hz *= step)
        grid.push_back(freq_hz);
    return grid;
}

std::optional<double> curve_value_at(dsp::CurveView curve, double freq_hz) {
    const auto above = std::ranges::lower_bound(curve, freq_hz, {}, &dsp::CurvePoint::freq_hz);
    if (above == curve.begin() || above == curve.end())
        return std::nullopt;
    const dsp::CurvePoint& below = above[-1];
    if (below.freq_hz <= 0.0)
        return above->value;
    const double fraction = std::log(freq_hz / below.freq_hz) / std::log(above->freq_hz / below.freq_hz);
    return below.value + (above->value - below.value) * fraction;
}

std::optional<double> curve_level_db_at(dsp::CurveView curve, double freq_hz) {
    const std::optional<double> magnitude = curve_value_at(curve, freq_hz);
    return magnitude ? std::optional(dsp::amplitude_to_db(*magnitude, least_magnitude)) : std::nullopt;
}

bool holds_nothing(dsp::CurveView curve) {
    return std::ranges::none_of(curve, [](const dsp::CurvePoint& point) { return point.value > least_magnitude; });
}

std::string silent_response(std::string_view label) {
    return sformat(
        "{}: the response is silent, nothing above -240 dB. Look at the IR window (get_measurement_settings), "
        "and whether the driver is on and its gain and filters pass anything.",
        label);
}

std::string frequency_label(double freq_hz) {
    return freq_hz < 1000.0 ? sformat("{:.0}", freq_hz) : sformat("{:.2}k", freq_hz / 1000.0);
}

RowLabels::RowLabels(std::span<const double> grid_hz)
    : least_gap_share_(grid_hz.size() >= 2 && grid_hz[0] > 0.0 ? 1.0 - grid_hz[0] / grid_hz[1] : 1.0) {}

std::string RowLabels::operator()(double freq_hz, std::initializer_list<LevelReader> columns_db) const {
    return (*this)(freq_hz, std::span(columns_db.begin(), columns_db.size()));
}

std::string RowLabels::operator()(double freq_hz, std::span<const LevelReader> columns_db) const {
    // Two neighbours whose labels round by less than half the gap between them can share no label, nor swap places.
    const double widest_step_hz = 0.9 * least_gap_share_ * freq_hz;
    for (int decimals = 0;; ++decimals) {
        std::string label = label_with(freq_hz, decimals);
        const double label_hz = label_value_hz(label);
        const bool apart = label_step_hz(freq_hz, decimals) <= widest_step_hz;
        if (decimals == most_label_decimals ||
            (apart && std::ranges::all_of(columns_db, [&](const LevelReader& column) {
                 return reads_alike(column, freq_hz, label_hz);
             })))
            return label;
    }
}

std::string table_header(std::span<const std::string> titles) {
    return sformat("{}|{}|\n", table_row(titles), join(std::vector<std::string_view>(titles.size(), "---:"), "|"));
}

std::string table_header(std::initializer_list<std::string> titles) {
    return table_header(std::span(titles));
}

std::string table_row(std::span<const std::string> cells) {
    return sformat("| {} |\n", join(cells, " | "));
}

std::string table_row(std::initializer_list<std::string> cells) {
    return table_row(std::span(cells));
}

std::string magnitude_table(dsp::CurveView curve, std::span<const double> grid_hz) {
    std::string table = table_header({"Hz", "dB"});
    const RowLabels labels(grid_hz);
    const LevelReader level = [curve](double freq_hz) { return curve_level_db_at(curve, freq_hz); };
    for (const double freq_hz : grid_hz) {
        if (const std::optional<double> level_db = level(freq_hz))
            table += table_row({labels(freq_hz, {level}), format_decimals(1, *level_db)});
    }
    return table;
}

} // namespace korvel::agent
