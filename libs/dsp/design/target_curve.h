#pragma once

#include "dsp/design/target_curve_config.h"

#include <cstddef>
#include <span>
#include <vector>

namespace korvel::dsp {

/// Replaces the points by a flat line.
void set_flat_target_points(TargetCurveConfig& config);

/// Replaces the points by the Harman room curve.
void set_harman_target_points(TargetCurveConfig& config);

/// Inserts a point after all those of the same or a lower frequency, and returns its index.
std::size_t insert_target_point(TargetCurveConfig& config, double freq_hz, double value);

/// Moves a point, keeping the list sorted, and returns its new index; an index past the end changes nothing.
std::size_t move_target_point(TargetCurveConfig& config, std::size_t index, double freq_hz, double value);

/// Sorts the points by frequency, equal ones staying in their order.
void sort_target_points(TargetCurveConfig& config);

/// True when no frequency is below the one before it, or not a number.
bool target_points_sorted(const TargetCurveConfig& config);

/// A point on the curve, with round values, in the middle of the widest gap between the points.
CurvePoint new_target_point(const TargetCurveConfig& config);

/// The curve of the points at one frequency; 0 with fewer than two points.
double target_points_value_at(const TargetCurveConfig& config, double freq_hz);

/// The curve of the points alone, in dB or degrees: a monotone cubic on a logarithmic frequency axis.
std::vector<double> target_points_db_at(const TargetCurveConfig& config, std::span<const double> freqs_hz);

/// The full magnitude target in dB: the points plus the filters that shape the magnitude.
std::vector<double> target_curve_db_at(const TargetCurveConfig& config, std::span<const double> freqs_hz, double fs);

/// target_curve_db_at() paired with its frequencies.
Curve target_curve_points(const TargetCurveConfig& config, std::span<const double> freqs_hz, double fs);

/// The full phase target in degrees: the points plus the passes and all-passes.
std::vector<double> target_phase_deg_at(const TargetCurveConfig& config, std::span<const double> freqs_hz);

/// The analog phase that a pass or an all-pass adds to a phase target, in radians; it ends at 0 in the treble.
std::vector<double> target_filter_phase(const IIRFilter& filter, std::span<const double> freqs_hz);

/// True when a phase target asks for zero phase everywhere.
bool target_is_neutral(const TargetCurveConfig& config);

/// True when an enabled filter shapes the magnitude.
bool target_has_magnitude_filter(const TargetCurveConfig& config);

/// True when there is an enabled pass or all-pass.
bool target_has_phase_filter(const TargetCurveConfig& config);

/// The enabled low- and high-passes of a target's filters.
std::vector<IIRFilter> collect_target_passes(std::span<const IIRFilter> filters);

/// The enabled filters of a target that shape its magnitude.
std::vector<IIRFilter> collect_target_shaping_filters(std::span<const IIRFilter> filters);

} // namespace korvel::dsp
