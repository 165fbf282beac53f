#include "agent/tools/curve_table.h"

#include "base/format.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

constexpr double grid_end_tolerance = 1.0001;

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

std::string frequency_label(double freq_hz) {
    return freq_hz < 1000.0 ? sformat("{:.0}", freq_hz) : sformat("{:.2}k", freq_hz / 1000.0);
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
    for (const double freq_hz : grid_hz) {
        if (const std::optional<double> level_db = curve_level_db_at(curve, freq_hz))
            table += table_row({frequency_label(freq_hz), format_decimals(1, *level_db)});
    }
    return table;
}

} // namespace korvel::agent
