#pragma once

#include "agent/tools/tool.h"
#include "devices/dsp3/link_records.h"

/// The assistant's view of the amplifier modules, through the Hypex DSP Manager's link.
namespace korvel::agent {

std::vector<Tool> dsp3_tools();
/// The tools that change what a module plays now: volume, mutes, preset, inputs, equalizer, identification, reset.
std::vector<Tool> dsp3_live_tools();
/// The tools that change a module's configuration: limiter, routing, device settings.
std::vector<Tool> dsp3_config_tools();
/// Copying one module's settings to others of its model.
std::vector<Tool> dsp3_clone_tools();
/// Sending the open project's filters to the modules, as the Send tab does.
std::vector<Tool> dsp3_upload_tools();

/// The link and every connected module, as `dsp3_status` reports them.
std::string describe_dsp3_link(const app::KorvelApp& app);

/// One module's section of the status, marked when it is the one that the window controls.
std::string describe_dsp3_module(const devices::dsp3::Dsp3Device& device, bool current);

} // namespace korvel::agent
