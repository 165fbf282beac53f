#pragma once

#include "agent/descriptions/project_description.h"
#include "app/parts.h"
#include "project/settings/audio_settings.h"

#include <string>

namespace korvel::agent {

/// Where the project stands on the way from measurements to export, and the one question to ask the user now.
std::string next_step_guide(const DescribedProject& described, const app::FileStanding& file,
                            const project::AudioSettings& audio);

} // namespace korvel::agent
