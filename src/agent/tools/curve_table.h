#pragma once

#include "dsp/signal/types.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Curves as Markdown tables, a few rows per octave.
namespace korvel::agent {

/// The magnitude that stands for anything lower in a table: -240 dB.
inline constexpr double least_magnitude = 1e-12;

/// From `f_min` up to `f_max`, which rounding does not cost its row; both are above 0, and the list is always finite.
std::vector<double> frequency_grid(double f_min, double f_max, double points_per_octave);

/// The value between two points, linear over the logarithm of frequency; nothing up to the first and past the last.
std::optional<double> curve_value_at(dsp::CurveView curve, double freq_hz);

/// The same in dB for a curve of linear magnitudes, and no lower than -240.
std::optional<double> curve_level_db_at(dsp::CurveView curve, double freq_hz);

/// Whether a curve of linear magnitudes holds nothing that a table would show: no point above -240 dB.
bool holds_nothing(dsp::CurveView curve);

/// The refusal that answers a response holding nothing, in place of a table of -240 dB, with where to look for why.
std::string silent_response(std::string_view label);

/// "125", or "1.25k".
std::string frequency_label(double freq_hz);

/// What a column of a table reads at a frequency, in dB; nothing where it has no value.
using LevelReader = std::function<std::optional<double>(double freq_hz)>;

/// The frequency labels of the rows of a table over a grid whose rows lie a constant ratio apart, as
/// frequency_grid() gives. A label is frequency_label()'s with as many more decimals as it takes for no two rows to
/// share a label and for every column read at the label's frequency, in place of the row's, to move by less than
/// 0.05 dB, so that a reader who takes a row for its label is not misled on a steep slope.
class RowLabels {
public:
    explicit RowLabels(std::span<const double> grid_hz);

    /// The label of the row at `freq_hz`, whose dB columns these readers give.
    std::string operator()(double freq_hz, std::initializer_list<LevelReader> columns_db) const;
    std::string operator()(double freq_hz, std::span<const LevelReader> columns_db) const;

private:
    double least_gap_share_; ///< The gap to either neighbour, as a share of a row's frequency.
};

/// The titles of right-aligned columns, and the rule under them.
std::string table_header(std::span<const std::string> titles);
std::string table_header(std::initializer_list<std::string> titles);

/// One line of a table.
std::string table_row(std::span<const std::string> cells);
std::string table_row(std::initializer_list<std::string> cells);

/// The table "Hz | dB" of a curve of linear magnitudes, with a row wherever it has a value.
std::string magnitude_table(dsp::CurveView curve, std::span<const double> grid_hz);

} // namespace korvel::agent
