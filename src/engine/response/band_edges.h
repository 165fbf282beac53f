#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/smoothing.h"
#include "engine/response/curve_chain.h"
#include "project/driver.h"

#include <span>

/// Where the crossovers of a driver, of a filter list or of the whole loudspeaker lie.
namespace korvel::engine {

/// On each side the driver's FIR crossover, else a pass among its IIR filters, else one in its correction's target.
dsp::CrossoverCorners driver_crossover_corners(const project::Driver& driver);

/// The lowest low-pass and the highest high-pass among the enabled passes of the global filters, with a slope of 0.
dsp::CrossoverCorners global_band_edges(std::span<const dsp::IIRFilter> global_filters);

/// The outer edges of the loudspeaker: a low-pass above every high-pass, and a high-pass below every low-pass.
/// `global_filters` are those in force, so none while they are switched off.
dsp::CrossoverCorners system_band_edges(std::span<const project::Driver> drivers,
                                        std::span<const dsp::IIRFilter> global_filters);

/// Trims on the sides where there is a corner.
BandTrim trim_at_corners(const dsp::CrossoverCorners& corners, double threshold_gd_db, double threshold_ph_db);

/// Trims on the sides where an enabled pass or asymmetric shelf of the list cuts.
BandTrim trim_at_iir_passes(std::span<const dsp::IIRFilter> filters, double threshold_gd_db, double threshold_ph_db);

} // namespace korvel::engine
