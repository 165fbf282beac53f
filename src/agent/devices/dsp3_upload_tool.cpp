#include "agent/devices/dsp3_tools.h"
#include "agent/tools/params.h"
#include "app/dsp3/dsp3_manager.h"
#include "engine/engine.h"
#include "project/project.h"

#include <algorithm>

namespace korvel::agent {

using namespace devices::dsp3;

namespace {

/// The presets that the call names, each once; none for the Send tab's ticks.
using PresetChoice = std::optional<std::array<bool, 3>>;

/// A module that the question named, as the user saw it.
struct NamedModule {
    std::string path;
    std::string serial;
};

struct SendCheck {
    std::vector<std::uint8_t> presets;
    Phrase blocks; ///< One block per module, for the question.
    std::vector<NamedModule> modules;
};

Result<SendCheck> check_dsp3_send(const Dsp3ToolsSlice& slice, const PresetChoice& choice) {
    const std::uint32_t rate = slice.project.sample_rate();
    if (rate != 93750)
        return fail("The project runs at {} Hz; the DSP3 runs at 93750 Hz. Set the project's sample rate to 93750 Hz "
                    "(set_project) first.",
                    rate);
    const UploadState& upload = slice.dsp3.upload;
    if (upload.running())
        return fail("A send to the DSP3 is already in progress.");
    const UploadPlanResult plan = app::dsp3_upload_plan(slice.dsp3, slice.project, slice.engine);
    if (!plan.refusals.empty()) {
        std::string problems;
        for (const std::string& refusal : plan.refusals)
            problems += (problems.empty() ? "" : "\n") + refusal;
        return fail(problems);
    }
    if (plan.plans.empty())
        return fail("No device is checked in the Send tab of Korvel's Hypex DSP Manager.");
    SendCheck check;
    if (choice) {
        for (std::uint8_t p = 0; p < 3; ++p)
            if ((*choice)[p])
                check.presets.push_back(static_cast<std::uint8_t>(p + 1));
    } else {
        check.presets = selected_preset_numbers(upload.options);
    }
    const auto& devices = slice.dsp3.link->devices();
    const auto planned = [&](const Dsp3Device& device) {
        return std::ranges::any_of(plan.plans, [&](const PlannedModule& m) { return m.key == device.info.path; });
    };
    for (const Dsp3Device& device : devices)
        if (planned(device))
            check.modules.push_back({device.info.path, device.info.serial});
    check.blocks = in_both_languages([&] {
        std::string blocks;
        for (std::size_t position = 0; position < devices.size(); ++position)
            if (planned(devices[position]))
                if (auto summary = upload_device_summary(devices[position], position, upload.options, slice.project))
                    blocks += (blocks.empty() ? "" : "\n") + *summary;
        return blocks;
    });
    return check;
}

std::string preset_list(const std::vector<std::uint8_t>& presets) {
    std::string text;
    for (const std::uint8_t p : presets)
        text += (text.empty() ? "" : ", ") + sformat("{}", p);
    return text;
}

/// Whether every module that the question named is still connected; one that left, or another module that took its
/// place, is not what the user allowed.
bool still_connected(const Dsp3Link& link, const std::vector<NamedModule>& modules) {
    return std::ranges::all_of(modules, [&](const NamedModule& named) {
        const Dsp3Device* device = link.device(named.path);
        return device != nullptr && device->info.serial == named.serial;
    });
}

ToolOutcome dsp3_send_job(const Dsp3ToolsSlice& slice, const PresetChoice& choice,
                          const std::vector<NamedModule>& asked) {
    app::Dsp3ManagerState& state = slice.dsp3;
    if (!state.link || !state.link->running() || !still_connected(*state.link, asked))
        return fail("The DSP3 was disconnected.");
    auto check = check_dsp3_send(slice, choice);
    if (!check)
        return fail(check.error());
    if (choice)
        state.upload.options.presets = *choice;
    app::send_project_once_computed(state, slice.project, slice.engine, slice.when_computed);
    state.open = true;
    return Follow{[&state](Duration) -> std::optional<Reply> {
        auto& outcome = state.upload.last_outcome;
        if (!outcome && !state.upload.running())
            return Reply(fail("The send did not start: another project was put in place while Korvel was computing "
                              "what it writes."));
        if (!outcome)
            return std::nullopt;
        const UploadOutcome taken = std::move(*outcome);
        outcome.reset();
        if (taken.success)
            return taken.text.en;
        return fail(taken.text.en);
    }};
}

} // namespace

ToolOutcome dsp3_upload(const Dsp3ToolCall& call) {
    const Dsp3ToolsSlice& slice = call.slice;
    if (const Status allowed = ensure_changes_allowed(slice.settings); !allowed)
        return fail(allowed.error());
    PresetChoice choice;
    if (const Json& presets = call.params["presets"]; !presets.is_null()) {
        if (!presets.array() || presets.items().empty())
            return fail("presets: a list of preset numbers, 1 to 3, e.g. [1].");
        choice.emplace();
        for (const Json& item : presets.items()) {
            const std::optional<std::int64_t> number = item.whole();
            if (!number || *number < 1 || *number > 3)
                return fail("preset {}: the DSP3 has presets 1, 2 and 3.", item.text());
            (*choice)[*number - 1] = true;
        }
    }
    if (!slice.dsp3.link || !slice.dsp3.link->running() || slice.dsp3.link->devices().empty()) {
        slice.dsp3.open = true;
        return fail("No DSP3 is connected. Korvel opened its Hypex DSP Manager: the user connects the module there "
                    "(USB), then you can ask again.");
    }
    auto check = check_dsp3_send(slice, choice);
    if (!check)
        return fail(check.error());
    const std::string numbers = preset_list(check->presets);
    return Question{
        .text = check->presets.size() == 1
                    ? phrase("{} wants to send the project to preset {} of:",
                             "{} veut envoyer le projet dans le preset {} de\u00a0:", call.client, numbers)
                    : phrase("{} wants to send the project to presets {} of:",
                             "{} veut envoyer le projet dans les presets {} de\u00a0:", call.client, numbers),
        .details = check->blocks,
        .job = [slice = call.slice, choice, asked = check->modules] { return dsp3_send_job(slice, choice, asked); }};
}

} // namespace korvel::agent
