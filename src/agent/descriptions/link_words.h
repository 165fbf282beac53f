#pragma once

#include "project/linking.h"

#include <string>
#include <string_view>

namespace korvel::agent {

/// "Woofer low-pass".
std::string crossover_link_member_label(const project::Project& project, project::CrossoverSlot slot);

/// "slope", "frequency", "Kaiser β", "causality" or "taps".
std::string_view link_setting_name(project::LinkSetting setting);

/// The members with a separator between them, then "; shared: slope, frequency".
std::string describe_link(const project::Project& project, const project::CrossoverLink& link,
                          std::string_view separator);

} // namespace korvel::agent
