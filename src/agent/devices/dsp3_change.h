#pragma once

#include "agent/devices/dsp3_tools.h"
#include "agent/tools/params.h"
#include "app/dsp3/dsp3_manager.h"

#include <functional>
#include <memory>
#include <vector>

/// What every assistant tool that writes to an amplifier module shares: which module, whether it may be written, the
/// question that asks the user, and the batch of jobs that the Hypex DSP Manager runs after the yes.
namespace korvel::agent {

using devices::dsp3::Dsp3Device;
using devices::dsp3::Dsp3Job;

/// "OEM DSP3-213 (serial 2130A0001)".
std::string dsp3_module_name(const Dsp3Device& device);

/// The assistant's words for a link error: "the module did not answer in time".
std::string dsp3_link_error_text(const devices::dsp3::LinkError& error);

/// "read the module", "presets reset": the job's name in the assistant's answers.
std::string_view dsp3_job_label(devices::dsp3::Dsp3JobKind kind);

/// The attached module that `device` names (its serial, or its number in dsp3_status), as its path and serial.
Result<dsp3::Dsp3DeviceInfo> find_dsp3_module(const app::Dsp3ManagerState& state, const Json& device);

/// Opens the Hypex DSP Manager, makes the module that `device` names the chosen one, and returns a copy of the
/// chosen module (the first one when none is chosen).
Result<Dsp3Device> resolve_dsp3_module(app::Dsp3ManagerState& state, const Json& device);

/// Refuses a write of the item to a module whose firmware is too old, or that its password locks.
Status check_dsp3_writable(const Dsp3Device& device, dsp3::ProtectionItem item);

/// The input that a source name (trimmed, in any case) names, if the module has it.
Result<dsp3::InputCode> read_input_source(std::string_view source, const Dsp3Device& device);

/// The preset (0 to 2) that an entry of a tool's `presets` list names.
Result<std::size_t> read_preset_entry(ParamReader& entry);

/// The line that the question shows for a job, in both languages; empty for jobs that say nothing.
Phrase describe_dsp3_job(const Dsp3Job& job, const Dsp3Device& device);

/// A list of one job; jobs that own what they write cannot be listed in braces.
std::vector<Dsp3Job> make_jobs(Dsp3Job job);

/// What the tool adds to the answer of its batch.
struct Dsp3BatchSummary {
    std::function<std::vector<std::string>(const std::vector<app::AgentJobResult>&)> lines;
};

/// A request to change one module.
struct Dsp3Change {
    std::vector<Dsp3Job> jobs;
    std::vector<Phrase> lines; ///< Shown after the jobs' own lines.
    bool ask = true;
    Dsp3BatchSummary summary;
};

/// Asks the user, or with `ask` off hands the jobs to the Hypex DSP Manager at once. After the yes the module must
/// still be the one asked about: another one at its path counts as disconnected.
ToolOutcome ask_dsp3_change(const Dsp3ToolCall& call, const Dsp3Device& device, Dsp3Change change);

} // namespace korvel::agent
