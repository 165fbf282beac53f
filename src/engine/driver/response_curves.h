#pragma once

#include "dsp/signal/convolution.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/types.h"
#include "project/driver_settings.h"
#include "project/job_key.h"
#include "project/measurement.h"

namespace korvel::engine {

/// What the measurements of one driver share while their curves are computed.
struct ResponseCurveSettings {
    const project::RecomputeSettings& recompute;
    const project::DriverSettings& driver;
    dsp::CrossoverCorners corners;
    const dsp::PooledConvolver* fir_kernel = nullptr; ///< Null when the driver has no FIR filter.
};

/// The measurement's curves with its `filtered_ir` and response curves computed again, its distortion curves as they
/// were, for the caller to write where they belong. `prefiltered` is its `rebuilt_ir` through the driver's gain and IIR
/// sections.
[[nodiscard]] project::MeasurementCurves compute_response_curves(const ResponseCurveSettings& settings,
                                                                 const project::OffAxisMeasurement& measurement,
                                                                 dsp::SignalView prefiltered);

/// The curves of a measurement that has nothing to show: its filtered response and every curve drawn from it or from
/// the raw one emptied.
[[nodiscard]] project::MeasurementCurves cleared_response_curves(project::MeasurementCurves curves);

} // namespace korvel::engine
