#pragma once

#include "base/samples.h"
#include "engine/response/curve_chain.h"
#include "project/driver.h"
#include "project/job_key.h"

/// The curves of a driver's filters, without any measurement. Each only reads the driver, so the three may run side by
/// side.
namespace korvel::engine {

/// What a filter is drawn with: its impulse and its curves.
struct FilterCurves {
    Samples ir;
    PlotCurves curves;
};

/// The FIR followed by the IIR sections, for `filter_total_ir` and the `filter_*` curves; the sections alone, from the
/// first sample, for a driver that plays no FIR.
FilterCurves filter_preview(const project::Driver& driver, const project::RecomputeSettings& settings);

/// The FIR alone, for `tot_fir_curve` and the `fir_*` curves; no curves for a driver that plays no FIR.
PlotCurves fir_curves(const project::Driver& driver, const project::RecomputeSettings& settings);

/// The IIR sections alone, for `iir_ir` and the `iir_*` curves, which are flat when there is none.
FilterCurves iir_curves(const project::Driver& driver, const project::RecomputeSettings& settings);

} // namespace korvel::engine
