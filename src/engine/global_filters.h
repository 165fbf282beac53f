#pragma once

#include "engine/response/filter_chain.h"
#include "engine/totals.h"
#include "project/project.h"

/// The filters that act on the whole loudspeaker: one of two IIR lists, then the global correction FIR.
namespace korvel::engine {

/// The sections of the manual list, designed for the project's rate: what `global_iir_sos` holds.
dsp::Cascade global_iir_sections(const project::Project& project);

/// The sections of the global Auto EQ's list: what `auto_eq_sos` holds.
dsp::Cascade auto_eq_sections(const project::Project& project);

/// The filters of the selected tab; none when that list or the global IIR as a whole is switched off.
std::span<const dsp::IIRFilter> active_global_filters(const project::Project& project);

/// The sections of those filters, as last designed.
dsp::CascadeView active_global_sections(const project::Project& project);

/// The global filters in force, in a form that a worker can own.
GlobalFilterCopy copy_global_filters_for_worker(const project::Project& project, const GlobalCorrection& correction);

} // namespace korvel::engine
