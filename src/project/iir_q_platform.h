#pragma once

#include "base/language.h"
#include "dsp/design/peq_q.h"
#include "project/project.h"

namespace korvel::project {

/// The name of a platform.
Text iir_q_platform_label(IirQPlatform platform);

/// How a platform states the width of a peaking filter.
dsp::QConvention q_convention_of(IirQPlatform platform);

/// The amplifier's own software in a FusionAmp project, else the platform that the user chose.
IirQPlatform iir_q_platform_in_force(const Project& project);

} // namespace korvel::project
