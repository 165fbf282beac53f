#include "agent/devices/dsp3_change.h"
#include "agent/devices/dsp3_tools.h"
#include "agent/tools/params.h"
#include "app/dsp3/clone.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/dsp3/module_texts.h"

#include <algorithm>

namespace korvel::agent {

using namespace devices::dsp3;

namespace {

/// A module by its path and the serial that the question named.
struct CloneModule {
    std::string key;
    std::string serial;
};

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

const Dsp3Device* still_connected(const app::Dsp3ManagerState& state, const CloneModule& module) {
    const Dsp3Device* device = state.link->device(module.key);
    return device != nullptr && device->info.serial == module.serial ? device : nullptr;
}

Result<std::vector<CloneModule>> clone_targets(const app::Dsp3ManagerState& state, const Dsp3Device& source,
                                               const Json& to) {
    std::vector<CloneModule> targets;
    if (to.is_null()) {
        for (const Dsp3Device& device : state.link->devices())
            if (device.info.path != source.info.path && device.model() == source.model())
                targets.push_back({device.info.path, device.info.serial});
        if (targets.empty())
            return fail("No other {} is connected to copy to.", model_name(source.model()));
        return targets;
    }
    if (!to.array())
        return fail("to {}: a list of modules, by serial or by number in dsp3_status.", to.text());
    for (const Json& item : to.items()) {
        auto info = find_dsp3_module(state, item);
        if (!info)
            return fail(info.error());
        targets.push_back({info->path, info->serial});
    }
    if (targets.empty())
        return fail("No other {} is connected to copy to.", model_name(source.model()));
    return targets;
}

Status check_target(const app::Dsp3ManagerState& state, const Dsp3Device& source, const CloneModule& target) {
    if (target.key == source.info.path)
        return fail("A module cannot be copied to itself.");
    const Dsp3Device* device = still_connected(state, target);
    if (device == nullptr)
        return fail("A module to copy to is not connected (dsp3_connect connects it).");
    if (device->model() != source.model())
        return fail("The {} is a {}: it cannot take the settings of a {}.", dsp3_module_name(*device),
                    model_name(device->model()), model_name(source.model()));
    if (device->status.is_protected && !device->status.unlocked)
        return fail("The {} is password-protected: the user unlocks it in Korvel's Hypex DSP Manager first.",
                    dsp3_module_name(*device));
    if (app::firmware_too_old(*device))
        return fail("The {} cannot take the copy: {}", dsp3_module_name(*device), app::firmware_too_old_text(*device));
    return {};
}

Result<app::CloneOptions> clone_options(const Json& params, const Dsp3Device& source) {
    app::CloneOptions options = app::clone_options_of(source);
    ParamReader read(params, wording::devices);
    if (const auto slave = read.flag("slave"))
        options.slave = *slave;
    if (read.failed())
        return read.refusal();
    const Json& presets = read["presets"];
    if (presets.is_null())
        return options;
    if (!presets.array())
        return fail("presets {}: a list, e.g. [{{\"preset\": 1, \"input\": \"aes\", \"own_volume\": false}}].",
                    presets.text());
    if (!options.slave)
        return fail("presets: only for slave copies (slave: true).");
    for (const Json& item : presets.items()) {
        ParamReader entry(item, wording::devices);
        const Result<std::size_t> preset = read_preset_entry(entry);
        if (!preset)
            return fail(preset.error());
        app::ClonePresetOptions& target = options.presets.at(*preset);
        if (const auto input = entry.text("input")) {
            auto code = read_input_source(*input, source);
            if (!code)
                return fail(code.error());
            target.input = *code;
        }
        if (const auto own_volume = entry.flag("own_volume"))
            target.volume_lock = *own_volume;
        if (const auto own_input = entry.flag("own_input"))
            target.source_lock = *own_input;
        if (entry.failed())
            return entry.refusal();
    }
    return options;
}

Phrase clone_details(const std::vector<std::string>& targets, const app::CloneOptions& options) {
    std::vector<Phrase> lines{phrase("To: {}", "Vers\u00a0: {}", joined(targets))};
    if (options.slave) {
        lines.emplace_back("The copies are slaves", "Les copies sont esclaves");
        for (std::size_t p = 0; p < 3; ++p) {
            const app::ClonePresetOptions& preset = options.presets.at(p);
            lines.push_back(in_both_languages([&] {
                std::vector<std::string> locks;
                if (preset.volume_lock)
                    locks.emplace_back(tr("Volume lock", "Verrouillage du volume"));
                if (preset.source_lock)
                    locks.emplace_back(tr("Source lock", "Verrouillage de la source"));
                return sformat("Preset {}: {}{}", p + 1, app::dsp3_input_label(preset.input),
                               locks.empty() ? std::string() : ", " + joined(locks));
            }));
        }
    } else {
        lines.emplace_back("The copies are masters", "Les copies sont maîtres");
    }
    lines.emplace_back(
        "Copied: device settings, input and equalizer of each preset, limiter, mixer or routing, IR remote.",
        "Copiés\u00a0: réglages de l'appareil, entrée et égaliseur de chaque preset, limiteur, mixeur ou routage, "
        "télécommande IR.");
    lines.emplace_back(
        "Not copied: the presets' filters (send the project to them), the password, the names.",
        "Non copiés\u00a0: les filtres des presets (envoyez-leur le projet), le mot de passe, les noms.");
    return join(lines, "\n");
}

std::optional<Reply> poll_dsp3_clone(app::Dsp3ManagerState& dsp3) {
    app::CloneState& clone = dsp3.clone;
    if (clone.run || !clone.last_outcome)
        return std::nullopt;
    const app::CloneOutcome outcome = std::move(*clone.last_outcome);
    clone.last_outcome.reset();
    if (!outcome.error)
        return sformat("Done: the settings were copied to {}. The presets' filters were not: send the project to "
                       "their presets (dsp3_upload).\n\n{}",
                       joined(outcome.copied), describe_dsp3_link(dsp3));
    return fail("Failed on the {}: {}. {} A module that was being written may be partly written, and muted.",
                outcome.failed_label, dsp3_link_error_text(*outcome.error),
                outcome.copied.empty() ? std::string("Nothing was copied before.")
                                       : sformat("Copied before: {}.", joined(outcome.copied)));
}

ToolOutcome run_clone(app::Dsp3ManagerState& state, const CloneModule& source_module,
                      const std::vector<CloneModule>& wanted, const app::CloneOptions& options) {
    if (!state.link || !state.link->running())
        return fail("The DSP3 was disconnected.");
    if (state.clone.run)
        return fail("Korvel is already copying settings between modules: wait for its end.");
    if (state.upload.running())
        return fail("Korvel is sending a project to the DSP3: wait until the send ends.");
    const Dsp3Device* source = still_connected(state, source_module);
    if (source == nullptr)
        return fail("The module to copy from is not connected.");
    std::vector<app::CloneTarget> targets;
    for (const CloneModule& module : wanted) {
        const Dsp3Device* target = still_connected(state, module);
        if (target == nullptr)
            return fail("A module to copy to is not connected.");
        if (target->info.path == source->info.path || app::clone_target_refusal(*source, *target))
            return fail("The {} cannot take this copy.", target->label());
        targets.push_back({target->info.path, target->label()});
    }
    if (targets.empty())
        return fail("No module to copy to.");
    app::start_clone_run(state.clone, *source, std::move(targets), options);
    state.open = true;
    return Follow{[&state](Duration) { return poll_dsp3_clone(state); }};
}

} // namespace

ToolOutcome dsp3_clone(const Dsp3ToolCall& call) {
    app::Dsp3ManagerState& dsp3 = call.slice.dsp3;
    auto source = resolve_dsp3_module(dsp3, call.params["from"]);
    if (!source)
        return fail(source.error());
    auto targets = clone_targets(dsp3, *source, call.params["to"]);
    if (!targets)
        return fail(targets.error());
    std::vector<std::string> labels;
    for (const CloneModule& target : *targets) {
        if (const Status usable = check_target(dsp3, *source, target); !usable)
            return fail(usable.error());
        labels.push_back(escape_invisible(dsp3_module_name(*still_connected(dsp3, target))));
    }
    auto options = clone_options(call.params, *source);
    if (!options)
        return fail(options.error());
    if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
        return fail(allowed.error());
    return Question{.text = phrase("{} wants to copy the settings of the {} (serial {}):",
                                   "{} veut copier les réglages du {} (numéro de série {})\u00a0:", call.client,
                                   escape_invisible(source->name()), escape_invisible(source->info.serial)),
                    .details = clone_details(labels, *options),
                    .job = [&dsp3, source = CloneModule{source->info.path, source->info.serial}, targets = *targets,
                            options = *options]() -> ToolOutcome { return run_clone(dsp3, source, targets, options); }};
}

} // namespace korvel::agent
