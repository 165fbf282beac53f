#pragma once

#include "project/driver.h"
#include "project/job_key.h"

/// The curves of a driver's filters, without any measurement. Each step writes its own members of `results()`, so the
/// three may run side by side.
namespace korvel::engine {

/// The FIR followed by the IIR sections: `filter_total_ir` and the `filter_*` curves.
void update_filter_preview(project::Driver& driver, const project::RecomputeSettings& settings);

/// The FIR alone: `tot_fir_curve` and the `fir_*` curves.
void update_fir_curves(project::Driver& driver, const project::RecomputeSettings& settings);

/// The IIR sections alone: `iir_ir` and the `iir_*` curves, which are flat when there is none.
void update_iir_curves(project::Driver& driver, const project::RecomputeSettings& settings);

} // namespace korvel::engine
