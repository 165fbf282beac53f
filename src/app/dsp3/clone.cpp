#include "app/dsp3/clone.h"

#include "app/dsp3/link_texts.h"
#include "app/dsp3/module_texts.h"
#include "base/format.h"
#include "base/language.h"

#include <algorithm>

namespace korvel::app {

using namespace devices::dsp3;

namespace {

void set_bit(std::uint8_t& byte, std::uint8_t bit, bool on) {
    byte = static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
}

/// A sentence to go inside another one.
Phrase without_final_stops(Phrase text) {
    for (std::string* words : {&text.en, &text.fr})
        while (words->ends_with('.'))
            words->pop_back();
    return text;
}

void end_run(CloneState& clone, std::optional<LinkError> error, std::string failed_label) {
    if (!clone.run)
        return;
    clone.last_outcome = CloneOutcome{std::move(clone.run->done), std::move(error), std::move(failed_label)};
    clone.run.reset();
}

} // namespace

CloneOptions clone_options_of(const Dsp3Device& source) {
    CloneOptions options{.slave = (source.status.settings_flags & slave_bit) != 0};
    for (std::size_t p = 0; p < 3; ++p) {
        const std::uint8_t config = source.status.preset_config[p];
        const auto input = static_cast<std::uint8_t>(config & 0x0F);
        options.presets[p] = {(config & volume_lock_bit) != 0,
                              (config & source_lock_bit) != 0,
                              {input <= 8 ? input : unknown_input_code, input}};
    }
    return options;
}

void apply_clone_options(SettingsSnapshot& snapshot, const CloneOptions& options) {
    StatusReport& settings = snapshot.settings;
    settings.slave = options.slave;
    settings.settings_flags = static_cast<std::uint16_t>(options.slave ? settings.settings_flags | slave_bit
                                                                       : settings.settings_flags & ~slave_bit);
    for (std::size_t p = 0; p < 3; ++p) {
        std::uint8_t& config = settings.preset_config[p];
        const ClonePresetOptions& preset = options.presets[p];
        set_bit(config, volume_lock_bit, options.slave && preset.volume_lock);
        set_bit(config, source_lock_bit, options.slave && preset.source_lock);
        if (options.slave)
            config = static_cast<std::uint8_t>((config & 0xF0) | (preset.input.raw & 0x0F));
    }
}

std::optional<std::string> clone_target_refusal(const Dsp3Device& source, const Dsp3Device& target) {
    if (source.model() != target.model())
        return trf("A {} cannot take the settings of a {}.", "Un {} ne peut pas recevoir les réglages d'un {}.",
                   model_name(target.model()), model_name(source.model()));
    if (firmware_too_old(target))
        return firmware_too_old_text(target);
    if (target.status.is_protected && !target.status.unlocked)
        return std::string(
            tr("Password-protected: unlock it first.", "Protégé par mot de passe\u00a0: déverrouillez-le d'abord."));
    return std::nullopt;
}

void open_clone_dialog(CloneState& clone, const Dsp3Device& source, const std::vector<Dsp3Device>& devices) {
    CloneDialogState dialog{.source_key = source.info.path, .options = clone_options_of(source)};
    for (const Dsp3Device& device : devices)
        if (device.info.path != source.info.path && device.model() == source.model())
            dialog.targets.push_back({device.info.path, !clone_target_refusal(source, device)});
    clone.dialog = std::move(dialog);
}

void start_clone_run(CloneState& clone, const Dsp3Device& source, std::vector<CloneTarget> targets,
                     const CloneOptions& options) {
    clone.last_outcome.reset();
    clone.run = CloneRun{.source_key = source.info.path,
                         .source_label = source.label(),
                         .queue = std::move(targets),
                         .options = options};
}

std::optional<std::pair<std::string, Dsp3Job>> next_clone_job(CloneState& clone) {
    if (!clone.run || clone.run->in_flight)
        return std::nullopt;
    CloneRun& run = *clone.run;
    if (!run.snapshot) {
        run.in_flight = true;
        return std::pair{run.source_key, Dsp3Job{job::SettingsSnapshot{}}};
    }
    if (run.queue.empty())
        return std::nullopt;
    run.in_flight = true;
    // The names and the password stay the target's own.
    const RestoreSwitches switches{.device_settings = true,
                                   .limiter = true,
                                   .inputs_and_equalizers = true,
                                   .routing = true,
                                   .remote = true,
                                   .names = false,
                                   .password = false};
    return std::pair{run.queue.front().key,
                     Dsp3Job{job::RestoreSettings{std::make_unique<SettingsSnapshot>(*run.snapshot), switches}}};
}

std::optional<CloneMessage> clone_job_done(CloneState& clone, const std::string& key, const JobOutcome& outcome) {
    if (!clone.run || !clone.run->in_flight)
        return std::nullopt;
    CloneRun& run = *clone.run;
    const bool reading = !run.snapshot;
    if (key != (reading ? run.source_key : run.queue.empty() ? std::string() : run.queue.front().key))
        return std::nullopt;
    run.in_flight = false;
    if (reading) {
        if (!outcome) {
            CloneMessage message{false,
                                 phrase("Reading the settings of {} failed: {}. Nothing was copied.",
                                        "La lecture des réglages de {} a échoué\u00a0: {}. Rien n'a été copié.",
                                        run.source_label, without_final_stops(link_error_text(outcome.error())))};
            end_run(clone, outcome.error(), run.source_label);
            return message;
        }
        if (const auto* snapshot = std::get_if<output::Snapshot>(&*outcome)) {
            run.snapshot = *snapshot->snapshot;
            apply_clone_options(*run.snapshot, run.options);
        }
        return std::nullopt;
    }
    const std::string label = run.queue.front().label;
    if (!outcome) {
        CloneMessage message{false,
                             phrase("Copying the settings to {} failed: {}. It may be partly written, and muted.",
                                    "La copie des réglages vers {} a échoué\u00a0: {}. Il peut être en partie "
                                    "écrit, et coupé.",
                                    label, without_final_stops(link_error_text(outcome.error())))};
        end_run(clone, outcome.error(), label);
        return message;
    }
    run.queue.erase(run.queue.begin());
    run.done.push_back(label);
    if (!run.queue.empty())
        return std::nullopt;
    std::string done;
    for (const std::string& copied : run.done)
        done += (done.empty() ? "" : ", ") + copied;
    CloneMessage message{true,
                         phrase("Settings of {} copied to: {}. Send the project to their presets for the filters.",
                                "Réglages de {} copiés vers\u00a0: {}. Envoyez le projet à leurs presets pour les "
                                "filtres.",
                                run.source_label, done)};
    end_run(clone, std::nullopt, {});
    return message;
}

bool clone_module_closed(CloneState& clone, const std::string& key) {
    if (clone.dialog.source_key == key)
        clone.dialog = {};
    else
        std::erase_if(clone.dialog.targets, [&](const CloneTargetEntry& entry) { return entry.key == key; });
    if (!clone.run)
        return false;
    const CloneRun& run = *clone.run;
    std::optional<std::string> label;
    if (run.source_key == key && !run.snapshot)
        label = run.source_label;
    for (const CloneTarget& target : run.queue)
        if (target.key == key)
            label = target.label;
    if (!label)
        return false;
    end_run(clone, LinkError{LinkErrorKind::Disconnected, "the module was disconnected"}, *label);
    return true;
}

void end_clone_run(CloneState& clone, std::string label, LinkError error) {
    end_run(clone, std::move(error), std::move(label));
}

} // namespace korvel::app
