#pragma once

#include <string>
#include <vector>

namespace korvel::gui {

/// A grid line. The larger its step, the stronger it is drawn and the sooner it gets a label.
struct GridMark {
    double value = 0;
    double step = 0;

    bool operator==(const GridMark&) const = default;
};

/// The marks of an axis in log10 units, in increasing order: decades (step 1), their whole multiples (0.1) and the
/// tenths between those (0.01). Only decades -20 to 20 have marks.
std::vector<GridMark> log_axis_grid_marks(double min, double max);

/// The step out of 1, 2, 5, 10, 20... that is nearest to `rough`.
double nice_step(double rough);

/// A mark at each multiple of `step` from `min` up to but excluding `max`; every fifth and tenth has that larger step.
std::vector<GridMark> uniform_grid(double min, double max, double step);

/// The marks of a linear axis, about six steps of it.
std::vector<GridMark> nice_step_grid(double min, double max);

/// The label of a frequency given as log10 of hertz: "20", "500", "2k", "1.0 M".
std::string format_log_axis_tick(double log_hz);

/// The label of a percentage given as its log10: "100%", "0.5%", "1e-3%".
std::string format_percent_log_tick(double log_percent);

/// The label of a mark of a linear axis, with as many decimals as it takes to tell marks `step` apart.
std::string format_linear_tick(double value, double step);

} // namespace korvel::gui
