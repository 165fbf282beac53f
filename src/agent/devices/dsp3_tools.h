#pragma once

#include "agent/tools/tool.h"

/// The assistant's view of the amplifier modules, through the Hypex DSP Manager's link.
namespace korvel::agent {

std::vector<Tool> dsp3_tools();

/// The link and every connected module, as `dsp3_status` reports them.
std::string describe_dsp3_link(const app::KorvelApp& app);

} // namespace korvel::agent
