#pragma once

#include "agent/tools/tool.h"
#include "app/editing.h"
#include "app/parts.h"
#include "devices/dsp3/link_records.h"

namespace korvel::app {
struct Dsp3ManagerState;
}

/// The assistant's view of the amplifier modules, through the Hypex DSP Manager's link.
namespace korvel::agent {

/// What the DSP3 tools read and change: the Hypex DSP Manager, its link and its runs, and what a send reads.
struct Dsp3ToolsSlice {
    app::Dsp3ManagerState& dsp3;
    const project::Project& project;
    const project::Settings& settings; ///< Whether the user lets the assistant change anything.
    const engine::Engine& engine;      ///< The filters that a send writes.
    app::WhenComputed when_computed;   ///< A send waits through it for what is being computed, as the window's does.
};

using Dsp3ToolCall = ToolCallOf<Dsp3ToolsSlice>;

std::vector<ToolOf<Dsp3ToolsSlice>> dsp3_tools();

/// The link's state, and which module the window controls.
ToolOutcome dsp3_status(const Dsp3ToolCall& call);
ToolOutcome dsp3_connect(const Dsp3ToolCall& call);

/// What a module plays now: volume, mutes, preset, inputs, equalizer, identification, reset.
ToolOutcome dsp3_live(const Dsp3ToolCall& call);
ToolOutcome dsp3_input_eq(const Dsp3ToolCall& call);
ToolOutcome dsp3_identify(const Dsp3ToolCall& call);
ToolOutcome dsp3_reset_presets(const Dsp3ToolCall& call);

/// A module's configuration: limiter, device settings, routing.
ToolOutcome dsp3_limiter(const Dsp3ToolCall& call);
ToolOutcome dsp3_settings(const Dsp3ToolCall& call);
ToolOutcome dsp3_routing(const Dsp3ToolCall& call);

/// Copying one module's settings to others of its model.
ToolOutcome dsp3_clone(const Dsp3ToolCall& call);

/// Sending the open project's filters to the modules, as the Send tab does.
ToolOutcome dsp3_upload(const Dsp3ToolCall& call);

/// The link and every connected module, as `dsp3_status` reports them.
std::string describe_dsp3_link(const app::Dsp3ManagerState& dsp3);

/// One module's section of the status, marked when it is the one that the window controls.
std::string describe_dsp3_module(const devices::dsp3::Dsp3Device& device, bool current);

} // namespace korvel::agent
