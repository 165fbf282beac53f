#include "agent/devices/dsp3_change.h"

#include "agent/devices/dsp3_tools.h"
#include "app/dsp3/link_texts.h"
#include "app/dsp3/module_texts.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using namespace devices::dsp3;

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
}

bool same_ascii_word(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string eq_kind_word(dsp3::EqKind kind) {
    switch (kind) {
    case dsp3::EqKind::BoostCut: return "BoostCut";
    case dsp3::EqKind::ShelfLo: return "ShelfLo";
    case dsp3::EqKind::ShelfHi: return "ShelfHi";
    }
    return "BoostCut";
}

std::string eq_bands_text(const dsp3::InputEq& eq) {
    std::vector<std::string> bands;
    for (std::size_t i = 0; i < eq.sections.size(); ++i)
        if (const auto* band = std::get_if<dsp3::EqBand>(&eq.sections[i]); band && band->enabled)
            bands.push_back(sformat("{} {} {:.0} Hz Q {:.2} {:+.1} dB", i + 1, eq_kind_word(band->kind), band->freq_hz,
                                    band->q, band->gain_db));
    return bands.empty() ? std::string(tr("flat", "plat")) : joined(bands, "; ");
}

std::string limiter_line(const dsp3::LimiterSettings& settings, std::size_t outputs) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < outputs; ++i) {
        const auto [power_w, impedance_ohm] = std::visit(
            [i](const auto& limiter) -> std::pair<double, double> {
                if constexpr (std::is_same_v<std::decay_t<decltype(limiter)>, dsp3::LimiterPerOutput>)
                    return {limiter.outputs.at(i).power_w, limiter.outputs.at(i).impedance_ohm};
                else
                    return {limiter.loads.at(std::min<std::size_t>(i, 2)).power_w,
                            limiter.loads.at(std::min<std::size_t>(i, 2)).impedance_ohm};
            },
            settings);
        items.push_back(sformat("{}: {:.0} W, {:.1} Ω", i + 1, power_w, impedance_ohm));
    }
    return joined(items, "; ");
}

std::string reset_question(const Dsp3Device& device) {
    return trf(
        "Reset the three presets of the {}? Every output loses its filters (IIR and FIR), gain, delay and polarity "
        "inversion, the equalizer is cleared and switched off, and the preset volume offsets go back to 0 dB. The DAC "
        "filter settings, limiter, inputs, routing and device settings are kept. Every output then plays the "
        "full-range signal: all the outputs are muted (globally and one by one) before anything is written; unmute "
        "them once a project is sent.",
        "Remettre à zéro les trois presets du {}\u00a0? Chaque sortie perd ses filtres (IIR et FIR), son gain, son "
        "délai et son inversion de polarité, l'égaliseur est effacé et désactivé, et les décalages de volume des "
        "presets reviennent à 0 dB. Les réglages du filtre du DAC, le limiteur, les entrées, le routage et les "
        "réglages de l'appareil sont conservés. Chaque sortie reçoit alors le signal pleine bande\u00a0: toutes les "
        "sorties sont coupées (globalement et une par une) avant toute écriture\u00a0; réactivez-les une fois un "
        "projet envoyé.",
        model_name(device.model()));
}

std::string band_line(std::size_t number, const dsp3::EqSection& section) {
    if (std::holds_alternative<dsp3::EqOff>(section))
        return sformat("{}. off", number);
    if (const auto* band = std::get_if<dsp3::EqBand>(&section)) {
        static constexpr std::array<std::string_view, 3> types{"peak", "low_shelf", "high_shelf"};
        return sformat("{}. {} {:.1} Hz, Q {:.3}, {:+.2} dB{}", number, types.at(static_cast<std::size_t>(band->kind)),
                       band->freq_hz, band->q, band->gain_db, band->enabled ? "" : " (off)");
    }
    return sformat("{}. custom biquad (not editable here)", number);
}

std::optional<Reply> batch_answer(app::Dsp3ManagerState& dsp3, const std::string& key, const std::string& serial,
                                  const Dsp3BatchSummary& summary, bool changes_bridging) {
    app::AgentJobQueue& jobs = dsp3.agent_jobs;
    if (!jobs.active || !jobs.queue.empty() || jobs.awaiting)
        return std::nullopt;
    const std::vector<app::AgentJobResult> results = std::move(jobs.results);
    jobs = {};
    std::vector<std::string> lines;
    bool failed = false;
    std::optional<std::pair<std::uint8_t, dsp3::InputEqRecord>> eq_read;
    for (const app::AgentJobResult& result : results) {
        const std::string_view label = dsp3_job_label(result.kind);
        if (!result.outcome) {
            lines.push_back(sformat("Failed: {}: {}. What came after it was not sent.", label,
                                    dsp3_link_error_text(result.outcome.error())));
            failed = true;
        } else if (const auto* read = std::get_if<output::InputEqRead>(&*result.outcome)) {
            eq_read = std::pair{read->preset, *read->eq};
        } else if (result.kind == Dsp3JobKind::Settings && changes_bridging) {
            lines.emplace_back("Done: device configuration saved. The bridging takes effect when the DSP restarts; "
                               "then recompute the limiter (dsp3_limiter with recompute).");
        } else if (const auto* reset = std::get_if<output::Reset>(&*result.outcome);
                   reset && !reset->status->global_mute) {
            lines.push_back(sformat("Done: {}, but the outputs could not be muted (password protection): they play "
                                    "the full-range signal.",
                                    label));
        } else {
            lines.push_back(sformat("Done: {}.", label));
        }
    }
    if (summary.lines)
        std::ranges::move(summary.lines(results), std::back_inserter(lines));
    std::string text = joined(lines, "\n");
    if (eq_read) {
        const dsp3::InputEq eq = dsp3::input_eq_from_record(eq_read->second);
        std::vector<std::string> bands;
        for (std::size_t i = 0; i < eq.sections.size(); ++i)
            bands.push_back(band_line(i + 1, eq.sections[i]));
        text +=
            sformat("{}Equalizer of preset {}:\n{}", text.empty() ? "" : "\n\n", eq_read->first, joined(bands, "\n"));
    }
    if (dsp3.link && dsp3.link->running())
        if (const Dsp3Device* device = dsp3.link->device(key); device && device->info.serial == serial)
            text += (text.empty() ? "" : "\n\n") + describe_dsp3_module(*device, true);
    if (failed)
        return fail(text);
    return text;
}

ToolOutcome queue_dsp3_batch(app::Dsp3ManagerState& state, const std::string& key, const std::string& serial,
                             std::vector<Dsp3Job> jobs, Dsp3BatchSummary summary, bool changes_bridging) {
    const Dsp3Device* device = state.link && state.link->running() ? state.link->device(key) : nullptr;
    if (device == nullptr || device->info.serial != serial)
        return fail("The module was disconnected.");
    if (state.agent_jobs.active && (!state.agent_jobs.queue.empty() || state.agent_jobs.awaiting))
        return fail("Korvel is still running an earlier request on the DSP3: wait for its answer.");
    if (state.upload.running())
        return fail("Korvel is sending a project to the DSP3: wait until the send ends.");
    if (jobs.empty())
        return fail("Nothing to change.");
    state.agent_jobs = {.active = true, .key = key, .serial = serial};
    std::ranges::move(jobs, std::back_inserter(state.agent_jobs.queue));
    state.open = true;
    return Follow{[&state, key, serial, summary = std::move(summary), changes_bridging](Duration) {
        return batch_answer(state, key, serial, summary, changes_bridging);
    }};
}

bool changes_bridging(const std::vector<Dsp3Job>& jobs) {
    return std::ranges::any_of(jobs, [](const Dsp3Job& job) {
        const auto* settings = std::get_if<job::Settings>(&job);
        return settings != nullptr && (settings->patch->bridged_1_2 || settings->patch->bridged_3_4);
    });
}

constexpr std::array<std::string_view, 9> input_names{
    "auto", "xlr", "rca", "sub", "spdif", "aes", "optical", "internal_spdif", "internal_i2s"};

/// "auto, xlr, rca": the inputs that the module's model and boards offer.
std::string available_inputs(const Dsp3Device& device) {
    std::string text;
    for (const dsp3::InputCode input : app::offered_inputs(device, {}))
        text += (text.empty() ? "" : ", ") + std::string(input_names.at(input.code));
    return text;
}

/// Whether the module takes the source; the reason when it does not.
std::optional<std::string> input_refusal(const Dsp3Device& device, std::uint8_t code) {
    const bool is_224 = device.model() == dsp3::Dsp3Model::Dsp3_224;
    if ((is_224 && (code == 3 || code >= 7)) || (!is_224 && code == 8))
        return sformat("the {} does not take it", model_name(device.model()));
    if (classify_firmware(device.model(), device.identity.firmware) == FirmwareClass::Newer)
        return std::nullopt;
    const std::uint8_t boards = device.identity.option_flags;
    if ((code >= 4 && code <= 6) || (!is_224 && code == 7))
        if ((boards & 0x02) == 0)
            return std::string("it reported no DIGIN board at power-up");
    if (!is_224 && code == 3 && (boards & 0x04) == 0)
        return std::string("it reported no SUBIN board at power-up");
    return std::nullopt;
}

} // namespace

Result<std::size_t> read_preset_entry(ParamReader& entry) {
    const auto preset = entry.whole("preset", 1, 3);
    if (entry.failed())
        return entry.refusal();
    if (!preset)
        return fail("presets: each with its preset, 1 to 3.");
    return static_cast<std::size_t>(*preset - 1);
}

Result<dsp3::InputCode> read_input_source(std::string_view source, const Dsp3Device& device) {
    const auto found =
        std::ranges::find_if(input_names, [&](std::string_view name) { return to_lower(source) == name; });
    if (found == input_names.end())
        return fail("source \"{}\": not an input. The {} has {}.", source, dsp3_module_name(device),
                    available_inputs(device));
    const auto code = static_cast<std::uint8_t>(found - input_names.begin());
    if (const auto reason = input_refusal(device, code))
        return fail("source \"{}\": the {} does not have this input ({}). It has {}.", source, dsp3_module_name(device),
                    *reason, available_inputs(device));
    return dsp3::InputCode{code, code};
}

std::string dsp3_module_name(const Dsp3Device& device) {
    return sformat("{} (serial {})", device.name(), device.info.serial);
}

std::string dsp3_link_error_text(const LinkError& error) {
    switch (error.kind) {
    case LinkErrorKind::NotConnected: return "the module is not connected";
    case LinkErrorKind::Busy: return "another operation was running";
    case LinkErrorKind::Disconnected: return "the module was disconnected";
    case LinkErrorKind::NotResponding: return "the module stopped answering (check its power and USB cable)";
    case LinkErrorKind::OpenFailed:
        return "the module could not be opened (close Hypex Filter Design; on Linux the udev rule is needed)";
    case LinkErrorKind::Bootloader: return "the module is in bootloader mode (recover it with Hypex Filter Design)";
    case LinkErrorKind::Locked: {
        const EnglishScope english;
        return sformat(
            "the module is password-protected: the user unlocks it in Korvel's Hypex DSP Manager to change {}",
            app::protection_item_object(error.item));
    }
    case LinkErrorKind::Refused: return sformat("refused by the driver's safety checks: {}", error.detail);
    case LinkErrorKind::Timeout: return "the module did not answer in time";
    case LinkErrorKind::LoadTimeout: return "the preset was written but did not finish loading in time";
    case LinkErrorKind::NotVerified: return "the module did not apply the change (the read-back differs)";
    case LinkErrorKind::Invalid: return sformat("invalid value: {}", error.detail);
    case LinkErrorKind::Unsupported: return sformat("not supported by this module: {}", error.detail);
    case LinkErrorKind::NotFound: return "the module is no longer attached";
    case LinkErrorKind::Other: break;
    }
    return sformat("DSP3 error: {}", error.detail);
}

std::string_view dsp3_job_label(Dsp3JobKind kind) {
    static constexpr std::array<std::string_view, 26> labels{"read the module",
                                                             "read the status",
                                                             "unlock",
                                                             "lock",
                                                             "recovery e-mail read",
                                                             "password protection",
                                                             "password cleared",
                                                             "volume",
                                                             "global mute",
                                                             "output mute",
                                                             "preset selection",
                                                             "input selection",
                                                             "soft-clip limiter",
                                                             "limiter",
                                                             "limiter thresholds recomputed",
                                                             "equalizer read",
                                                             "equalizer uploaded",
                                                             "equalizer (EQ) on/off",
                                                             "device settings",
                                                             "factory defaults",
                                                             "routing",
                                                             "settings read",
                                                             "settings copied",
                                                             "preset upload",
                                                             "presets reset",
                                                             "identification noise"};
    static_assert(labels.size() == std::variant_size_v<Dsp3Job>);
    return labels.at(static_cast<std::size_t>(kind));
}

Result<dsp3::Dsp3DeviceInfo> find_dsp3_module(const app::Dsp3ManagerState& state, const Json& device) {
    const auto& found = state.link->found();
    if (const std::string* text = device.string()) {
        const std::string_view wanted = trim(*text);
        const auto match = std::ranges::find_if(
            found, [&](const dsp3::Dsp3DeviceInfo& info) { return same_ascii_word(info.serial, wanted); });
        if (match != found.end())
            return *match;
    } else if (const std::optional<std::int64_t> number = device.whole();
               number && *number >= 1 && std::cmp_less_equal(*number, found.size())) {
        return found[static_cast<std::size_t>(*number - 1)];
    }
    return fail("device {}: no such module (its serial, or its number in dsp3_status).", device.text());
}

Result<Dsp3Device> resolve_dsp3_module(app::Dsp3ManagerState& state, const Json& device) {
    state.open = true;
    if (!state.link || !state.link->running() || state.link->devices().empty())
        return fail("No DSP3 module is connected. Korvel opened its Hypex DSP Manager, which connects the modules "
                    "plugged in (USB, switched on) by itself: ask again in a few seconds (dsp3_status shows them).");
    if (!device.is_null()) {
        auto info = find_dsp3_module(state, device);
        if (!info)
            return fail(info.error());
        const Dsp3Device* module = state.link->device(info->path);
        if (module == nullptr || module->info.serial != info->serial)
            return fail("This module is not connected.");
        if (state.chosen_key != module->info.path) {
            state.unlock_password.clear();
            state.select_device(*module);
        }
    }
    const Dsp3Device* chosen = state.chosen();
    return chosen != nullptr ? *chosen : state.link->devices().front();
}

Status check_dsp3_writable(const Dsp3Device& device, dsp3::ProtectionItem item) {
    if (app::firmware_too_old(device))
        return fail("The {}'s firmware ({}) is older than {}, the oldest Korvel writes to: update it with Hypex "
                    "Filter Design.",
                    dsp3_module_name(device), version_text(device.identity.firmware),
                    version_text(dsp3::oldest_writable_firmware(device.model())));
    if (!app::item_allowed(device, item)) {
        const EnglishScope english;
        return fail("The {} is password-protected: the user unlocks it in Korvel's Hypex DSP Manager to change {}.",
                    dsp3_module_name(device), app::protection_item_object(item));
    }
    return {};
}

Phrase describe_dsp3_job(const Dsp3Job& job, const Dsp3Device& device) {
    return in_both_languages([&] {
        return std::visit(
            [&]<class J>(const J& j) -> std::string {
                if constexpr (std::is_same_v<J, job::Volume>)
                    return trf("Volume: from {} dB to {} dB", "Volume\u00a0: de {} dB à {} dB",
                               sformat("{:.1}", device.status.volume_db), sformat("{:.1}", j.volume_db));
                else if constexpr (std::is_same_v<J, job::GlobalMute>)
                    return j.muted ? trf("Mute all the outputs", "Couper toutes les sorties")
                                   : trf("Unmute the outputs", "Rétablir le son des sorties");
                else if constexpr (std::is_same_v<J, job::ChannelMute>)
                    return j.muted ? trf("Mute output {}", "Couper la sortie {}", j.output)
                                   : trf("Unmute output {}", "Rétablir le son de la sortie {}", j.output);
                else if constexpr (std::is_same_v<J, job::Preset>)
                    return trf("Load preset {}", "Charger le preset {}", j.preset);
                else if constexpr (std::is_same_v<J, job::Input>) {
                    return trf("Input of preset {}: {}", "Entrée du preset {}\u00a0: {}", j.preset,
                               app::dsp3_input_label(j.source));
                } else if constexpr (std::is_same_v<J, job::SoftClip>)
                    return j.on ? trf("Soft-clip enabled", "Soft-clip activé")
                                : trf("Soft-clip disabled", "Soft-clip désactivé");
                else if constexpr (std::is_same_v<J, job::Limiter>)
                    return trf("Update the limiter (outputs {})", "Mettre à jour le limiteur (sorties {})",
                               limiter_line(j.settings, device.outputs()));
                else if constexpr (std::is_same_v<J, job::RecomputeLimiter>)
                    return trf("Recompute the limiter thresholds", "Recalculer les seuils du limiteur");
                else if constexpr (std::is_same_v<J, job::WriteInputEq>)
                    return j.all_presets
                               ? trf("Upload the equalizer to all presets: {}",
                                     "Envoyer l'égaliseur à tous les presets\u00a0: {}", eq_bands_text(j.eq))
                               : trf("Upload the equalizer to preset {}: {}",
                                     "Envoyer l'égaliseur au preset {}\u00a0: {}", j.preset, eq_bands_text(j.eq));
                else if constexpr (std::is_same_v<J, job::EqActive>)
                    return j.active ? trf("Equalizer of preset {} on", "Égaliseur du preset {} activé", j.preset)
                                    : trf("Equalizer of preset {} off", "Égaliseur du preset {} désactivé", j.preset);
                else if constexpr (std::is_same_v<J, job::Settings>)
                    return trf("Write the device settings", "Écrire les réglages de l'appareil");
                else if constexpr (std::is_same_v<J, job::Routing>)
                    return trf("Write the routing", "Écrire le routage");
                else if constexpr (std::is_same_v<J, job::Identify>)
                    return trf("Play pink noise on each output in turn: 1 s each, at \u221255 dB.",
                               "Jouer un bruit rose sur chaque sortie tour à tour\u00a0: 1 s chacune, à \u221255 dB.");
                else if constexpr (std::is_same_v<J, job::Defaults>) {
                    return app::factory_defaults_question(device);
                } else if constexpr (std::is_same_v<J, job::Reset>)
                    return reset_question(device);
                else
                    return {};
            },
            job);
    });
}

std::vector<Dsp3Job> make_jobs(Dsp3Job job) {
    std::vector<Dsp3Job> jobs;
    jobs.push_back(std::move(job));
    return jobs;
}

ToolOutcome ask_dsp3_change(const Dsp3ToolCall& call, const Dsp3Device& device, Dsp3Change change) {
    app::Dsp3ManagerState& dsp3 = call.slice.dsp3;
    if (dsp3.upload.running())
        return fail("Korvel is sending a project to the DSP3: wait until the send ends.");
    const bool bridging = changes_bridging(change.jobs);
    if (!change.ask)
        return queue_dsp3_batch(dsp3, device.info.path, device.info.serial, std::move(change.jobs),
                                std::move(change.summary), bridging);
    std::vector<Phrase> lines;
    for (const Dsp3Job& job : change.jobs)
        if (Phrase line = describe_dsp3_job(job, device); !line.empty())
            lines.push_back(std::move(line));
    std::ranges::move(change.lines, std::back_inserter(lines));
    // A question's job must be copyable, and some jobs own what they write.
    auto jobs = std::make_shared<std::vector<Dsp3Job>>(std::move(change.jobs));
    return Question{.text = phrase("{} wants to change the {} (serial {}):",
                                   "{} veut modifier le {} (numéro de série {})\u00a0:", call.client,
                                   escape_invisible(device.name()), escape_invisible(device.info.serial)),
                    .details = join(lines, "\n"),
                    .job = [&dsp3, key = device.info.path, serial = device.info.serial, jobs,
                            summary = std::move(change.summary), bridging]() -> ToolOutcome {
                        return queue_dsp3_batch(dsp3, key, serial, std::move(*jobs), summary, bridging);
                    }};
}

} // namespace korvel::agent
