#pragma once

#include "base/samples.h"
#include "gui/plot/plot.h"
#include "ui/graphs/model/graph_line.h"

#include <optional>
#include <span>
#include <string>

/// What the plots of the IR window read beside the pointer and which lines they draw.
namespace korvel::ui {

/// "1000 Hz\n-3.5 dB" at a point of a magnitude plot over log10 of the frequency; the curve is not named.
std::string ir_window_magnitude_hover(const gui::PlotHover& hover);

/// "1000 Hz\n-45.0°" at a point of a phase plot over log10 of the frequency.
std::string ir_window_phase_hover(const gui::PlotHover& hover);

/// Up to `count` samples from sample `first` on, each at its time in ms from the response's first sample; none when
/// the response ends before `first`. `fs` is above 0.
gui::SampledValues ir_time_points(std::span<const double> samples, std::size_t first, std::size_t count, double fs);

/// The response from `start_ms` to `stop_ms`, the samples floor(start · fs / 1000) up to, not including,
/// floor(stop · fs / 1000), stopping at the last one: none when that leaves no sample, or the rate is not a rate.
std::optional<GraphLine> ir_window_impulse_line(const Samples& ir, double fs, double start_ms, double stop_ms);

} // namespace korvel::ui
