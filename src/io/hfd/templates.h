#pragma once

#include "project/project_mode.h"

#include <string>

namespace korvel::io {

/// The HFD 5.2 configuration of an amplifier whose three presets pass the signal unchanged.
std::string hfd_template(project::DeviceModel model, project::FirPosition fir_position);

} // namespace korvel::io
