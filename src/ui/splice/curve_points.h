#pragma once

#include "base/function_ref.h"
#include "dsp/signal/types.h"
#include "gui/plot/plot.h"
#include "gui/ui.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

/// The wizard's log-frequency curves as plot points, made again only when what they are made of changes.
namespace korvel::ui {

/// (log10 f, 20 log10 of the magnitude times `gain`) for the points at 1 Hz and above; 0 is drawn at -240 dB.
std::vector<gui::PlotPoint> magnitude_db_points(dsp::ResponseView response, double gain = 1.0);
std::vector<gui::PlotPoint> magnitude_db_points(dsp::CurveView magnitudes);

/// (log10 f, degrees) of a phase curve, wrapped to [-180, 180) unless `unwrapped`.
std::vector<gui::PlotPoint> phase_degree_points(dsp::CurveView phase_rad, bool unwrapped);

/// The key of other keys and some numbers, for `kept_points`; a zero of either sign is one value.
std::uint64_t points_key(std::initializer_list<std::uint64_t> keys, std::initializer_list<double> numbers = {});

/// Points as a curve that the plot draws at the cost of its width, not of its length.
gui::PlotCurveRef plot_curve(std::vector<gui::PlotPoint> points);

/// The curve kept under `id` while `key` stays the same; `make` runs only when it changed.
const gui::PlotCurveRef& kept_points(gui::Ui& ui, gui::Id id, std::uint64_t key,
                                     FunctionRef<std::vector<gui::PlotPoint>()> make);

} // namespace korvel::ui
