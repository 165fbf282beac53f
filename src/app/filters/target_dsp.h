#pragma once

#include "base/language.h"
#include "base/result.h"
#include "project/change.h"
#include "project/iir_q_platform.h"
#include "project/project.h"

#include <cstddef>

/// The processor that a project's filters are made for, as the side panel and the assistant both set it. Each setter
/// returns what it changed.
namespace korvel::app {

/// Picks one of `project::sample_rates`; the index must be one of them. Refused, with the rate kept, when a
/// measurement resampled to it would be longer than a measurement may be, or the measurements together more than a
/// rebuild may resample. A new rate changes the filters and, as the measurements are resampled to it, their
/// processing.
[[nodiscard]] PhraseResult<project::Change> set_sample_rate(project::Project& project, std::size_t fs_idx);

/// The processor whose Q of a PEQ the IIR windows show and the FQG export writes.
[[nodiscard]] project::Change set_iir_q_platform(project::Project& project, project::IirQPlatform platform);

} // namespace korvel::app
