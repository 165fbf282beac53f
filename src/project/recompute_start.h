#pragma once

#include "dsp/signal/biquad.h"
#include "project/project.h"

#include <cstdint>
#include <vector>

namespace korvel::project {

/// What the start of a recompute gives the project, before its drivers are computed: a uid for every driver, and the
/// sections of the global IIR lists designed for the project's rate.
struct RecomputeStart {
    std::vector<std::uint64_t> driver_uids; ///< By driver; see unique_driver_uids().
    dsp::Cascade global_iir_sos;
    dsp::Cascade auto_eq_sos;
};

/// Writes a start into the project, or into the copy that a job computes on.
void take_recompute_start(Project& project, RecomputeStart start);

} // namespace korvel::project
