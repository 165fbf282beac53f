#pragma once

#include "project/driver.h"
#include "project/job_key.h"

namespace korvel::engine {

/// The driver with its magnitude and phase corrections designed, unless nothing that they depend on has changed.
/// Without a usable measurement the previous impulses stay, but `corr_display` is dropped.
[[nodiscard]] project::Driver update_fir_corr_ir(project::Driver driver, const project::RecomputeSettings& settings);

} // namespace korvel::engine
