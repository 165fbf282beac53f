#pragma once

#include "dsp/signal/types.h"
#include "project/splice.h"

#include <optional>
#include <utility>

// Lining a splice's prediction up with the far field: the level offset over a band, the band where both are
// trustworthy, and the captures' timing against each other.

namespace korvel::acoustics {

/// The median of 20 log10(|second| / |first|) over the points of the band where both are above 1e-12; nothing with
/// fewer than four.
std::optional<double> median_level_offset(dsp::ResponseView first, dsp::ResponseView second, double low_hz,
                                          double high_hz);

/// The lowest top frequency of the elements that have a working capture, a position and an area; nothing without
/// one.
std::optional<double> lowest_element_top_hz(const project::SpliceProject& splice);

/// What bounds the blend: the near-field captures' ceiling, and the far field's floors from its window (past the
/// capture's peak) and from the room's first reflection; each absent when nothing sets it.
struct BlendRangeLimits {
    std::optional<double> near_field_ceiling_hz;
    std::optional<double> window_floor_hz;
    std::optional<double> reflection_floor_hz;

    /// The higher of the two floors.
    std::optional<double> far_field_floor_hz() const;
    /// Whether the reflection sets the floor: it is at or above the window's, or the window is too short.
    bool limited_by_reflection() const;
};

/// Whether the splice's far-field window, applied to the far-field capture as the splice applies it, lets anything of
/// its response through above the capture's own noise (`dsp::window_lets_response_through`).
bool far_field_window_reads_response(const project::SpliceProject& splice, dsp::SignalView far_field, double fs);

/// The limits of a far field at `fs`: a window that lets nothing of it through reads no band of it at all.
BlendRangeLimits blend_range_limits(const project::SpliceProject& splice, dsp::SignalView far_field, double fs);

/// The same, for a far field whose peak lies at `far_field_peak_ms` (nothing without a far field), known to be read
/// by the window when `window_reads_response`.
BlendRangeLimits blend_range_limits(const project::SpliceProject& splice, std::optional<double> far_field_peak_ms,
                                    bool window_reads_response = true);

/// The lowest frequency the splice reads of its far field at the least: the top of the range its transition may lie
/// in, 1000 Hz. A far field shorter than one period of it leaves the transition no room.
double far_field_lowest_read_hz();

/// The bottom of the band that the prediction is levelled over, the lowest frequency the splice reads of a near-field
/// capture: 30 Hz, or 1.5 times the lowest sweep start. `lower_bound_hz` is the far-field sweep's start, or 0.
double level_band_floor_hz(const project::SpliceProject& splice, double lower_bound_hz);

/// The low band that the prediction is levelled over: from 30 Hz (or 1.5 times the lowest sweep start) to 150 Hz (or
/// a third of the smallest element's top frequency); nothing when it is under half an octave wide. `lower_bound_hz`
/// is the far-field sweep's start, or 0.
std::optional<std::pair<double, double>> low_frequency_level_band(const project::SpliceProject& splice,
                                                                  double lower_bound_hz);

/// Where the transition may lie, within 5 to 1000 Hz: above what the far-field window and the room's first reflection
/// leave reliable, below where the smallest element's near-field capture stops being one.
std::pair<double, double> valid_blend_range(const project::SpliceProject& splice, dsp::SignalView far_field, double fs);
std::pair<double, double> valid_blend_range(const BlendRangeLimits& limits);

/// Each element's capture through its own window, where it has none yet: what a computation reads of it.
project::SpliceProject with_windowed_captures(project::SpliceProject splice);

/// The time offset that lines the prediction up with the far field: the lag of their cross-correlation, refined so
/// that their phases cross in the middle of the band from `low_hz` to `high_hz`. `far_response` may give the far
/// field's windowed response when the caller has it. Nothing for an empty window or no rate.
std::optional<double> auto_time_offset(dsp::ResponseView prediction, dsp::SignalView far_field,
                                       const std::optional<dsp::ResponseCurve>& far_response, double start_ms,
                                       double stop_ms, double low_hz, double high_hz, double fs);

/// The transition band within the allowed range: both ends clamped, the stop at least 1 % above the start.
std::pair<double, double> clamped_transition_band(const project::SpliceProject& splice,
                                                  std::pair<double, double> range);

/// The range the transition may lie in: 5 to 1000 Hz when unlocked, else the valid blend range, its ends met in
/// their mean when they cross.
std::pair<double, double> allowed_blend_range(const project::SpliceProject& splice, dsp::SignalView far_field,
                                              double fs);
std::pair<double, double> allowed_blend_range(const project::SpliceProject& splice, const BlendRangeLimits& limits);

/// Lines up the elements' captures on the first one's, by their arrival times below `lowpass_hz`. Each offset written
/// carries the reference's own offset, so that all stay aligned with it.
void auto_sync_elements(project::SpliceProject& splice, double lowpass_hz);

} // namespace korvel::acoustics
