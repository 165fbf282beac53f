#pragma once

#include "project/driver.h"
#include "project/job_key.h"

namespace korvel::engine {

/// Designs the driver's magnitude and phase corrections, unless nothing that they depend on has changed.
/// Without a usable measurement the previous impulses stay, but `corr_display` is dropped.
void update_fir_corr_ir(project::Driver& driver, const project::RecomputeSettings& settings);

} // namespace korvel::engine
