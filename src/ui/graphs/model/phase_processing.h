#pragma once

#include "dsp/signal/types.h"
#include "gui/plot/transform.h"
#include "project/driver.h"

/// How phase curves, in degrees, are moved in time and by whole turns before they are drawn.
namespace korvel::ui {

/// What lies between a driver's crossovers, in Hz; 20 Hz or 20 kHz on a side that has none.
gui::PlotRange crossover_band(const project::Driver& driver);

/// From the lowest high-pass to the highest low-pass of the enabled drivers; nothing when none has a crossover.
std::optional<gui::PlotRange> combined_crossover_band(std::span<const project::Driver> drivers);

/// The points within `window_hz`, less the linear phase of a slope in radians per Hz.
dsp::Curve without_delay(dsp::CurveView phase_deg, double slope, const gui::PlotRange& window_hz);

/// The whole turns, in degrees, that are nearest to a curve's phase in the middle of its band.
double whole_turn_offset(dsp::CurveView phase_deg, const std::optional<gui::PlotRange>& band_hz);

/// What is done to one curve.
struct PhaseTreatment {
    gui::PlotRange window_hz;
    bool unwrapped = false;
    bool time_centred = false; ///< The delay is removed.
    double slope = 0;          ///< Of the curve's delay, in radians per Hz.
    double offset_deg = 0;     ///< Taken off an unwrapped curve.
    /// An unwrapped curve is moved onto this one, which has no delay, by their median distance within the band.
    project::SharedCurve reference{};
    std::optional<gui::PlotRange> band_hz{};
};

/// The curve as it is drawn, over log10 of the frequency.
std::vector<gui::PlotPoint> phase_curve_points(dsp::CurveView phase_deg, const PhaseTreatment& treatment);

} // namespace korvel::ui
