#pragma once

#include "dsp3/eq.h"

#include <array>
#include <optional>
#include <vector>

/// The equalizer's curve as the editor draws it: the responses of the sections at the module's rate, the gain range
/// that fits them, where each point lies and what dragging it does.
namespace korvel::app {

inline constexpr std::size_t eq_curve_points = 240;
inline constexpr double eq_curve_min_hz = 10.0;
inline constexpr double eq_curve_max_hz = 40000.0;

/// The editing limits of the grid and the curve, inside the module's own.
inline constexpr double eq_edit_min_hz = 10.0;
inline constexpr double eq_edit_max_hz = 40000.0;
inline constexpr double eq_edit_min_q = 0.1;
inline constexpr double eq_edit_max_q = 20.0;
inline constexpr double eq_edit_max_gain_db = 24.0;

/// 240 frequencies from 10 Hz to 40 kHz, evenly spaced on a log axis.
const std::array<double, eq_curve_points>& eq_curve_freqs();

/// Each section's level in dB at the curve's frequencies (none for an identity or a refused section), and their sum.
struct EqCurves {
    std::array<std::optional<std::vector<double>>, dsp3::eq_section_count> sections;
    std::vector<double> total;
};
EqCurves eq_curves(const dsp3::InputEq& eq);

/// The gain range R of the plot: 3·ceil((m + 1) / 3) within 15 to 30 dB, m the largest band gain or total level.
double eq_gain_range_db(const dsp3::InputEq& eq, const std::vector<double>& total);

/// The section as the editor shows it: an `Off` section is its index's default band switched off; a biquad has none.
std::optional<dsp3::EqBand> displayed_band(const dsp3::EqSection& section, std::size_t index);

/// The point of a section: frequency and gain; none for a biquad.
struct EqPoint {
    double freq_hz = 0;
    double gain_db = 0;
};
std::optional<EqPoint> eq_point_position(const dsp3::InputEq& eq, std::size_t index);

/// The sections that have a point, in index order, with `top` last (drawn on top).
std::vector<std::size_t> eq_point_order(const dsp3::InputEq& eq, std::optional<std::size_t> top);

/// Rounds half away from zero to `digits` significant digits; only finite positive values change.
double round_significant(double value, int digits);

/// The plot's rectangle and gain range, in points.
struct EqPlotGeometry {
    float left = 0;
    float top = 0;
    float width = 1;
    float height = 1;
    double range_db = 15.0;

    float x_of(double freq_hz) const;
    float y_of(double gain_db) const;
    double freq_at(float x) const;
    double gain_at(float y) const;
};

/// The band after a drag of `delta` points from where it was anchored: in Q mode 60 points up double Q, else the
/// drag moves frequency and gain. Fine moves go at a fifth of the pointer and round to one digit more. A band that
/// changes is switched on.
dsp3::EqBand dragged_band(const dsp3::EqBand& anchor, float dx, float dy, bool q_mode, bool fine,
                          const EqPlotGeometry& plot);

} // namespace korvel::app
