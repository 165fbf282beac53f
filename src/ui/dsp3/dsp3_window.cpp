#include "ui/dsp3/dsp3_window.h"

#include "app/dsp3/link_texts.h"
#include "app/korvel_app.h"
#include "base/log.h"
#include "gui/gui.h"
#include "ui/dsp3/dialogs.h"
#include "ui/dsp3/dsp3_tabs.h"
#include "ui/dsp3/eq_tab.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

using namespace devices::dsp3;
using app::Dsp3ManagerState;
using gui::StatusKind;

constexpr std::string_view overview_anchor = "hypex-dsp3#overview";
constexpr std::string_view live_anchor = "hypex-dsp3#live-control";
constexpr std::string_view send_anchor = "hypex-dsp3#sending-the-project";
constexpr std::string_view password_anchor = "hypex-dsp3#password";

/// What the window asks of the link in this frame; one at most.
struct Action {
    enum class Kind : std::uint8_t { None, Connect, Disconnect, Job };
    Kind kind = Kind::None;
    std::string key;
    std::optional<Dsp3Job> job;

    bool empty() const { return kind == Kind::None; }
    void post(std::string path, Dsp3Job next) {
        if (empty())
            *this = {Kind::Job, std::move(path), std::move(next)};
    }
};

StatusKind status_kind(MessageKind kind) {
    switch (kind) {
    case MessageKind::Success: return StatusKind::Success;
    case MessageKind::Warning: return StatusKind::Warning;
    case MessageKind::Error: return StatusKind::Danger;
    case MessageKind::Info: break;
    }
    return StatusKind::Info;
}

std::string found_module_label(const Dsp3DeviceInfo& info) {
    const std::string name = info.product.empty() ? std::string(model_name(info.model)) : info.product;
    const auto colon = info.serial.find(':');
    const std::string serial = colon == std::string::npos ? info.serial : info.serial.substr(colon + 1);
    return info.bootloader ? trf("{} — {} (bootloader)", "{} — {} (bootloader)", name, serial)
                           : sformat("{} — {}", name, serial);
}

bool allows(const Dsp3Device& device, ProtectionItem item) {
    return app::item_allowed(device, item);
}

bool too_old(const Dsp3Device& device) {
    return app::firmware_too_old(device);
}

void guarded(gui::Ui& ui, const Dsp3Device& device, ProtectionItem item, bool busy, gui::Body body) {
    const auto reason = app::dsp3_firmware_status_text(device, item, busy);
    ui.enabled_if(!reason, body);
}

void header(gui::Ui& ui, Dsp3ManagerState& state, Instant now) {
    const Dsp3Link& link = *state.link;
    ui.row([&] {
        gui::ui_heading_label(ui, tr("Hypex DSP Manager", "Gestionnaire DSP Hypex"));
        ui.row_from_right([&] {
            if (!link.devices().empty())
                gui::kind_label(ui, StatusKind::Success, tr("Connected", "Connecté"));
            else if (link.connecting())
                gui::kind_label(ui, StatusKind::Info, tr("Connecting…", "Connexion…"));
            else
                gui::kind_label(ui, StatusKind::Neutral, tr("Searching…", "Recherche…"));
            if (state.message) {
                const auto shown = gui::kind_label(ui, status_kind(state.message->kind), state.message->text);
                if (shown.hovered)
                    state.message->shown_at = now;
            }
        });
    });
}

void device_rows(gui::Ui& ui, Dsp3ManagerState& state, Action& action) {
    const Dsp3Link& link = *state.link;
    ui.wrapping_row([&] {
        for (const Dsp3DeviceInfo& info : link.found()) {
            ui.with_id(gui::Id(info.path), [&] {
                if (const Dsp3Device* device = link.device(info.path)) {
                    if (gui::selectable(ui, state.chosen_key == info.path, device->label())
                            .tooltip(tr("Control this device.", "Piloter cet appareil."))
                            .clicked &&
                        state.chosen_key != info.path) {
                        state.select_device(*device);
                        state.reset_confirm_key.reset();
                    }
                    return;
                }
                ui.label(found_module_label(info));
                const bool connecting = link.connecting() && link.connecting()->path == info.path;
                if (!info.bootloader && !connecting && ui.button(tr("Connect", "Connecter")).clicked && action.empty())
                    action = {Action::Kind::Connect, info.path, std::nullopt};
            });
            ui.space(12);
        }
    });
}

void device_actions(gui::Ui& ui, Dsp3ManagerState& state, const Dsp3Device& device, bool busy, Action& action) {
    const std::string& key = device.info.path;
    ui.row([&] {
        if (gui::button(ui, tr("Disconnect", "Déconnecter"))
                .on_hover_help(tr("Release the device (for Hypex Filter Design, for example). It is connected again "
                                  "when you pick it, or when it is plugged in again.",
                                  "Libérer l'appareil (pour Hypex Filter Design, par exemple). Il est reconnecté quand "
                                  "vous le choisissez ou quand il est rebranché."),
                               overview_anchor)
                .clicked &&
            action.empty())
            action = {Action::Kind::Disconnect, key, std::nullopt};
        ui.enabled_if(!busy, [&] {
            if (gui::button(ui, tr("Refresh", "Actualiser"))
                    .tooltip(
                        tr("Read everything from the device again.", "Relire toutes les informations de l'appareil."))
                    .clicked)
                action.post(key, job::Refresh{});
        });
        const bool playing = state.link->identifying() == key;
        guarded(ui, device, ProtectionItem::VolumeMute, busy || playing, [&] {
            if (gui::button(ui, playing ? tr("Noise playing…", "Bruit en cours…") : tr("Identify", "Identifier"))
                    .on_hover_help(tr("The amplifier plays 1 s of pink noise on each of its outputs, one after the "
                                      "other, at −55 dB: you hear which one it is.",
                                      "L'amplificateur joue 1 s de bruit rose sur chacune de ses sorties, l'une après "
                                      "l'autre, à −55 dB\u00a0: vous entendez lequel c'est."),
                                   overview_anchor)
                    .clicked)
                action.post(key, job::Identify{});
        });
        const bool may_reset = !busy && !too_old(device) && allows(device, ProtectionItem::UploadFilters) &&
                               allows(device, ProtectionItem::VolumeMute);
        ui.enabled_if(may_reset, [&] {
            if (gui::button(ui, tr("Reset presets…", "Remettre les presets à zéro…"))
                    .on_hover_help(tr("Clear the filters, gains and delays of the three presets of this device.",
                                      "Effacer les filtres, gains et délais des trois presets de cet appareil."),
                                   "hypex-dsp3#equalizer-limiter-settings-routing")
                    .clicked)
                state.reset_confirm_key = key;
        });
        if (state.link->pending() && state.link->pending()->kind == Dsp3JobKind::Refresh)
            gui::spinner(ui);
    });
    if (state.reset_confirm_key != key)
        return;
    gui::callout_frame(ui, StatusKind::Warning, [&] {
        gui::kind_label(
            ui, StatusKind::Warning,
            trf("Reset the three presets of the {}? Every output loses its filters (IIR and FIR), gain, delay and "
                "polarity inversion, the equalizer is cleared and switched off, and the preset volume offsets go back "
                "to 0 dB. The DAC filter settings, limiter, inputs, routing and device settings are kept. Every output "
                "then plays the full-range signal: all the outputs are muted (globally and one by one) before anything "
                "is written; unmute them once a project is sent.",
                "Remettre à zéro les trois presets du {}\u00a0? Chaque sortie perd ses filtres (IIR et FIR), son gain, "
                "son délai et son inversion de polarité, l'égaliseur est effacé et désactivé, et les décalages de "
                "volume des presets reviennent à 0 dB. Les réglages du filtre du DAC, le limiteur, les entrées, le "
                "routage et les réglages de l'appareil sont conservés. Chaque sortie reçoit alors le signal pleine "
                "bande\u00a0: toutes les sorties sont coupées (globalement et une par une) avant toute écriture\u00a0; "
                "réactivez-les une fois un projet envoyé.",
                device.name()));
        ui.row([&] {
            if (gui::kind_button(ui, StatusKind::Danger, tr("Reset the presets", "Remettre à zéro"), !busy)) {
                action.post(key, job::Reset{});
                state.reset_confirm_key.reset();
            }
            if (ui.button(tr("Cancel", "Annuler")).clicked)
                state.reset_confirm_key.reset();
        });
    });
}

void device_card(gui::Ui& ui, app::KorvelApp& app, const Dsp3Device& device, bool busy, Action& action) {
    Dsp3ManagerState& state = app.dsp3;
    const StatusReport& status = device.status;
    const std::string& key = device.info.path;
    ui.row([&] {
        if (status.is_protected && status.unlocked) {
            gui::kind_label(ui, StatusKind::Success, tr("🔓 Unlocked", "🔓 Déverrouillé"));
            if (gui::button(ui, tr("Lock", "Verrouiller"), {.enabled = !busy})
                    .on_hover_help(tr("Lock it again now (it also locks at every connection).",
                                      "Le verrouiller dès maintenant (il se verrouille aussi à chaque connexion)."),
                                   password_anchor)
                    .clicked)
                action.post(key, job::Lock{});
        } else if (status.is_protected) {
            gui::kind_label(ui, StatusKind::Warning, tr("🔒 Locked", "🔒 Verrouillé"))
                .on_hover_help(tr("The device is password-protected: only the controls its owner allowed can be "
                                  "changed until it is unlocked. It locks again at every connection.",
                                  "L'appareil est protégé par mot de passe\u00a0: seuls les réglages autorisés par son "
                                  "propriétaire peuvent être modifiés tant qu'il n'est pas déverrouillé. Il se "
                                  "verrouille à chaque connexion."),
                               password_anchor);
            ui.label(tr("Password:", "Mot de passe\u00a0:"));
            const auto field = gui::text_field(ui, state.unlock_password, {.width = 150, .password = true});
            const bool may_unlock = !busy && !state.unlock_password.empty();
            if (gui::button(ui, tr("Unlock", "Déverrouiller"), {.enabled = may_unlock}).clicked ||
                (may_unlock && field.submitted))
                action.post(key, job::Unlock{state.unlock_password});
            gui::help_marker(
                ui,
                tr("Forgotten password: Hypex Filter Design's Forgotten password asks Hypex for an unlock "
                   "code, with the recovery e-mail stored in the module. Without an e-mail, contact Hypex.",
                   "Mot de passe oublié\u00a0: la fonction «\u00a0Forgotten password\u00a0» de Hypex "
                   "Filter Design demande à Hypex un code de déverrouillage, avec l'e-mail de "
                   "récupération enregistré dans le module. Sans e-mail, contactez Hypex."),
                password_anchor);
        }
        if (gui::button(ui, tr("Change password…", "Changer le mot de passe…"), {.enabled = !busy})
                .on_hover_help(tr("Set, change or clear the password, the recovery e-mail, and what stays changeable "
                                  "without the password.",
                                  "Définir, changer ou effacer le mot de passe, l'e-mail de récupération et ce qui "
                                  "reste modifiable sans le mot de passe."),
                               password_anchor)
                .clicked)
            state.password_dialog = app::open_password_dialog(device);
        const auto& devices = state.link->devices();
        const auto same_model =
            std::ranges::count_if(devices, [&](const Dsp3Device& d) { return d.model() == device.model(); });
        if (same_model >= 2 &&
            gui::button(ui, tr("Clone device…", "Cloner l'appareil…"), {.enabled = !busy && !state.clone.run})
                .on_hover_help(tr("Copy this module's settings to the other connected modules of the same model, as "
                                  "Hypex Filter Design's Clone device does (without the presets' filters).",
                                  "Copier les réglages de ce module vers les autres modules connectés du même "
                                  "modèle, comme le fait «\u00a0Clone device\u00a0» de Hypex Filter Design (sans les "
                                  "filtres des presets)."),
                               "hypex-dsp3#copying-the-settings-to-another-module-clone")
                .clicked)
            app::open_clone_dialog(state.clone, device, devices);
    });
    const std::string dialog_key = state.password_dialog ? state.password_dialog->key : key;
    if (auto asked = dsp3_view::host_password_dialog(ui, app, busy || !action.empty()))
        action = {Action::Kind::Job, dialog_key, std::move(asked)};
    dsp3_view::host_clone_dialog(ui, app, busy);
}

void devices_panel(gui::Ui& ui, app::KorvelApp& app, bool busy, Action& action) {
    Dsp3ManagerState& state = app.dsp3;
    ui.titled_card([&] {
        gui::section_heading(ui, tr("Devices", "Appareils"));
        const Dsp3Link& link = *state.link;
        if (link.connecting()) {
            ui.row([&] {
                gui::spinner(ui);
                ui.label(trf("Connecting to {}…", "Connexion à {}…", found_module_label(*link.connecting())));
            });
        }
        if (!link.found().empty()) {
            device_rows(ui, state, action);
        } else if (!link.connecting()) {
            ui.row([&] {
                gui::spinner(ui);
                ui.label(tr("Searching for a DSP3 device: connect the amplifier with a USB cable and switch it on.",
                            "Recherche d'un appareil DSP3\u00a0: branchez l'amplificateur avec un câble USB et "
                            "allumez-le."));
            });
        }
        if (const Dsp3Device* device = state.chosen()) {
            const Dsp3Device chosen = *device;
            device_actions(ui, state, chosen, busy, action);
            device_card(ui, app, chosen, busy, action);
        }
    });
}

void live_control(gui::Ui& ui, Dsp3ManagerState& state, const Dsp3Device& device, bool busy, Action& action) {
    const std::string& key = device.info.path;
    const StatusReport& status = device.status;
    ui.titled_card(tr("Live control", "Contrôle direct"), [&] {
        ui.form_grid("dsp3_live", [&](gui::Form& form) {
            form.row(tr("Volume", "Volume"), [&] {
                guarded(ui, device, ProtectionItem::VolumeMute, false, [&] {
                    const auto edited = gui::numeric_field(ui, state.volume_edit,
                                                           {.decimals = 1,
                                                            .slider_step = 0.5,
                                                            .min = -96.0,
                                                            .max = 18.0,
                                                            .speed = 0.1,
                                                            .unit = gui::FieldUnit::Db,
                                                            .width = 200});
                    state.volume_held = edited.held || edited.dragged;
                    if (edited.changed)
                        state.volume_pending = state.volume_edit;
                });
            });
            form.row(tr("Mute", "Muet"), [&] {
                guarded(ui, device, ProtectionItem::VolumeMute, busy, [&] {
                    bool muted = status.global_mute;
                    if (gui::toggle_switch(ui, muted, tr("All outputs", "Toutes les sorties")).changed)
                        action.post(key, job::GlobalMute{muted});
                });
            });
            form.row(tr("Channel mutes", "Muets par voie"), [&] {
                guarded(ui, device, ProtectionItem::VolumeMute, busy, [&] {
                    for (std::size_t output = 1; output <= device.outputs(); ++output) {
                        bool muted = output <= status.output_mutes.size() && status.output_mutes[output - 1];
                        ui.with_id(gui::Id("dsp3_mute").at(output), [&] {
                            if (gui::toggle_switch(ui, muted, sformat("{}", output)).changed)
                                action.post(key, job::ChannelMute{output, muted});
                        });
                    }
                });
            });
            form.row(tr("Filter preset", "Preset de filtres"), [&] {
                guarded(ui, device, ProtectionItem::Preset, busy, [&] {
                    for (std::uint8_t preset = 1; preset <= 3; ++preset)
                        if (gui::selectable(ui, status.preset == preset, sformat("{}", preset))
                                .on_hover_help(trf("Select preset {} and wait until it is loaded.",
                                                   "Sélectionner le preset {} et attendre son chargement.", preset),
                                               live_anchor)
                                .clicked &&
                            status.preset != preset)
                            action.post(key, job::Preset{preset});
                });
            });
            form.row(tr("Active input", "Entrée active"), [&] { ui.label(input_code_name(status.active_input)); });
        });
    });
}

void health_panel(gui::Ui& ui, const Dsp3Device& device) {
    const StatusReport& status = device.status;
    ui.titled_card(tr("Health", "État"), [&] {
        std::string temperatures;
        for (const TemperatureSensor& sensor : status.temperatures) {
            if (!temperatures.empty())
                temperatures += ", ";
            temperatures += sensor.state == 0 ? sformat("{} °C", sensor.celsius)
                            : sensor.state == 2 || sensor.state == 3
                                ? std::string(tr("sensor fault", "capteur en panne"))
                                : std::string("—");
        }
        ui.label(trf("Temperatures: {}", "Températures\u00a0: {}", temperatures.empty() ? "—" : temperatures));
        const std::vector<std::string> items = health_items(device.model(), status);
        const bool ok = items.size() == 1 && items.front() == "OK";
        std::string joined;
        for (const std::string& item : items)
            joined += (joined.empty() ? "" : "; ") + item;
        gui::kind_label(ui, ok ? StatusKind::Success : StatusKind::Danger,
                        trf("Health: {}", "Santé\u00a0: {}", joined));
    });
}

std::string shortened(const std::string& text) {
    return text.size() > 28 ? text.substr(0, 25) + "..." : text;
}

void output_choice(gui::Ui& ui, const app::KorvelApp& app, const std::string& key, std::size_t output,
                   std::optional<std::size_t>& entry) {
    const project::Project& project = app.project;
    const bool mapped = entry && *entry < project.drivers().size();
    const std::string shown =
        mapped ? upload_driver_label(project, *entry) : std::string(tr("None (silent)", "Aucun (silence)"));
    ui.label(trf("Output {}", "Sortie {}", output + 1));
    auto box = gui::combo_box(
        ui, gui::Id("dsp3_upload_out").with(gui::Id(key)).at(output), shortened(shown), {.width = 190}, [&] {
            if (gui::selectable(ui, !mapped, tr("None (silent)", "Aucun (silence)")).clicked)
                entry.reset();
            for (std::size_t index = 0; index < project.drivers().size(); ++index)
                if (project.drivers()[index].enabled &&
                    gui::selectable(ui, mapped && *entry == index, shortened(upload_driver_label(project, index)))
                        .clicked)
                    entry = index;
        });
    if (shown.size() > 28)
        box.tooltip(shown);
    ui.end_row();
}

void send_panel(gui::Ui& ui, app::KorvelApp& app, bool busy) {
    Dsp3ManagerState& state = app.dsp3;
    UploadState& upload = state.upload;
    UploadOptions& options = upload.options;
    ui.titled_card(tr("Send the project", "Envoyer le projet"), [&] {
        if (app.project.fs_idx != project::fusionamp_fs_idx) {
            gui::callout_frame(ui, StatusKind::Warning, [&] {
                gui::kind_label(ui, StatusKind::Warning,
                                trf("The project runs at {} Hz; the DSP3 runs at 93750 Hz. Set the project's sample "
                                    "rate to 93750 Hz (or create it in Hypex FusionAmp mode) to send it.",
                                    "Le projet fonctionne à {} Hz\u00a0; le DSP3 fonctionne à 93750 Hz. Réglez la "
                                    "fréquence d'échantillonnage du projet sur 93750 Hz (ou créez-le en mode Hypex "
                                    "FusionAmp) pour l'envoyer.",
                                    app.project.sample_rate()));
            });
            return;
        }
        const bool running = upload.running();
        ui.enabled_if(!busy && !running, [&] {
            ui.wrapping_row([&] {
                ui.label(tr("Presets", "Presets"));
                for (std::size_t p = 0; p < 3; ++p) {
                    const bool only = options.presets[p] && std::ranges::count(options.presets, true) == 1;
                    if (gui::selectable(ui, options.presets[p], sformat("{}", p + 1))
                            .on_hover_help(
                                tr("Click to add or remove this preset.", "Cliquez pour ajouter ou retirer ce preset."),
                                send_anchor)
                            .clicked &&
                        !only)
                        options.presets[p] = !options.presets[p];
                }
                ui.space(16);
                gui::checkbox(ui, options.send_fir, tr("FIR filters", "Filtres FIR"))
                    .on_hover_help(tr("The global correction FIR, or else each driver's FIR. Without FIR the "
                                      "preset's FIRs are unloaded.",
                                      "Le FIR de correction global, sinon le FIR de chaque haut-parleur. Sans FIR, les "
                                      "FIR du preset sont déchargés."),
                                   send_anchor);
                gui::checkbox(ui, options.global_iir_as_eq,
                              tr("Global IIR filters as the equalizer", "Filtres IIR globaux comme égaliseur"))
                    .on_hover_help(tr("Up to 9 sections; the equalizer (EQ) of the preset is switched on.",
                                      "Jusqu'à 9 sections\u00a0; l'égaliseur (EQ) du preset est activé."),
                                   send_anchor);
                gui::checkbox(ui, options.select_preset_after,
                              tr("Select the preset afterwards", "Sélectionner le preset ensuite"))
                    .on_hover_help(tr("With several presets: the active one if it is among them, else the first.",
                                      "Avec plusieurs presets\u00a0: le preset actif s'il en fait partie, sinon le "
                                      "premier."),
                                   send_anchor);
            });
            ui.space(4);
            const auto& devices = state.link->devices();
            ui.wrapping_row([&] {
                for (std::size_t position = 0; position < devices.size(); ++position) {
                    const Dsp3Device& device = devices[position];
                    const std::string& key = device.info.path;
                    UploadTarget current = upload_target(options, device, app.project.drivers(), position);
                    UploadTarget& target = options.targets[key] = std::move(current);
                    ui.column([&] {
                        gui::checkbox(ui, target.checked, device.label());
                        if (!target.checked)
                            return;
                        gui::indented(ui, [&] {
                            ui.grid(gui::Id("dsp3_upload_map").with(gui::Id(key)), [&] {
                                for (std::size_t k = 0; k < device.outputs(); ++k)
                                    output_choice(ui, app, key, k, target.outputs[k]);
                            });
                        });
                    });
                    ui.space(24);
                }
            });
        });
        const UploadPlanResult plan = app::dsp3_upload_plan(app);
        for (const std::string& refusal : plan.refusals)
            gui::callout_frame(ui, StatusKind::Danger, [&] { gui::kind_label(ui, StatusKind::Danger, refusal); });
        const std::vector<std::uint8_t> presets = selected_preset_numbers(options);
        std::string numbers;
        for (const std::uint8_t p : presets)
            numbers += (numbers.empty() ? "" : ", ") + sformat("{}", p);
        const std::size_t planned = plan.plans.size();
        const std::string text =
            presets.size() == 1 ? (planned <= 1 ? trf("Send to preset {}", "Envoyer dans le preset {}", numbers)
                                                : trf("Send to preset {} of {} devices",
                                                      "Envoyer dans le preset {} de {} appareils", numbers, planned))
                                : (planned <= 1 ? trf("Send to presets {}", "Envoyer dans les presets {}", numbers)
                                                : trf("Send to presets {} of {} devices",
                                                      "Envoyer dans les presets {} de {} appareils", numbers, planned));
        ui.row([&] {
            if (gui::tinted_button(ui, text, plan.refusals.empty() && !busy && !running && planned > 0))
                start_upload_run(upload, plan.plans, presets);
            if (!upload.last_remarks.empty()) {
                std::string remarks = tr("Remarks on the last send:", "Remarques sur le dernier envoi\u00a0:");
                for (const std::string& remark : upload.last_remarks)
                    remarks += "\n• " + remark;
                gui::help_marker(ui, remarks, send_anchor);
            }
        });
    });
}

void footer(gui::Ui& ui, const Dsp3ManagerState& state) {
    std::optional<std::string> text = upload_progress_text(state.upload);
    const auto& pending = state.link->pending();
    using enum Dsp3JobKind;
    static constexpr std::array quiet{ReadStatus, Volume, GlobalMute,  ChannelMute,
                                      Preset,     Input,  ReadInputEq, Identify};
    if (!text && pending && std::ranges::find(quiet, pending->kind) == quiet.end())
        text = app::job_progress_text(pending->kind);
    if (!text)
        return;
    ui.row([&] {
        if (pending && pending->progress && pending->progress->total > 0) {
            const float fraction =
                static_cast<float>(pending->progress->done) / static_cast<float>(pending->progress->total);
            gui::themed_progress_bar(ui, fraction, {.width = 280});
        } else {
            gui::spinner(ui);
        }
        ui.label(*text);
    });
}

std::optional<std::uint64_t> send_action(app::KorvelApp& app, Action action) {
    Dsp3ManagerState& state = app.dsp3;
    switch (action.kind) {
    case Action::Kind::None: break;
    case Action::Kind::Connect: state.link->connect(action.key); break;
    case Action::Kind::Disconnect: state.link->disconnect(action.key); break;
    case Action::Kind::Job: return app::post_dsp3_job(app, action.key, std::move(*action.job));
    }
    return std::nullopt;
}

std::string_view tab_label(app::ManagerTab tab) {
    switch (tab) {
    case app::ManagerTab::SendProject: return tr("Send the project", "Envoyer le projet");
    case app::ManagerTab::Equalizer: return tr("Equalizer", "Égaliseur");
    case app::ManagerTab::Limiter: return tr("Limiter", "Limiteur");
    case app::ManagerTab::DeviceSettings: return tr("Device settings", "Réglages de l'appareil");
    case app::ManagerTab::Routing: break;
    }
    return tr("Routing", "Routage");
}

// Returns whether the view's job is the Equalizer tab's write.
bool right_column(gui::Ui& ui, app::KorvelApp& app, dsp3_view::DeviceView& view, bool busy) {
    Dsp3ManagerState& state = app.dsp3;
    const std::vector<app::ManagerTab> tabs = app::offered_tabs(view.device.model());
    if (std::ranges::find(tabs, state.tab) == tabs.end())
        state.tab = app::ManagerTab::SendProject;
    std::vector<std::string_view> labels;
    for (const app::ManagerTab tab : tabs)
        labels.push_back(tab_label(tab));
    std::size_t selected = static_cast<std::size_t>(std::ranges::find(tabs, state.tab) - tabs.begin());
    if (gui::tab_bar(ui, selected, labels))
        state.tab = tabs[selected];
    bool eq_write = false;
    ui.scroll_area("dsp3_right", [&] {
        ui.titled_card([&] {
            switch (state.tab) {
            case app::ManagerTab::SendProject: send_panel(ui, app, busy); break;
            case app::ManagerTab::Equalizer: eq_write = dsp3_view::eq_tab_body(ui, view, state.eq_tab); break;
            case app::ManagerTab::Limiter: dsp3_view::show_limiter_tab(ui, view, state.limiter_tab); break;
            case app::ManagerTab::DeviceSettings:
                dsp3_view::show_device_settings_tab(ui, view, state.settings_tab);
                break;
            case app::ManagerTab::Routing: dsp3_view::show_routing_tab(ui, view, state.routing_tab); break;
            }
        });
    });
    return eq_write;
}

/// The left column's width: 45 % of the room, at most 380 points.
float left_column_width(float available) {
    return std::min((available - 8) * 0.45F, 380.0F);
}

void manager_body(gui::Ui& ui, app::KorvelApp& app) {
    Dsp3ManagerState& state = app.dsp3;
    const Dsp3Link& link = *state.link;
    header(ui, state, app.clock.now());
    if (!link.devices().empty() && state.chosen() == nullptr)
        state.select_device(link.devices().front());
    const bool busy = link.pending().has_value();
    Action action;
    std::optional<Dsp3Job> slot;
    bool eq_write = false;
    gui::themed_scroll_body(ui, [&] {
        devices_panel(ui, app, busy, action);
        const Dsp3Device* chosen = state.chosen();
        if (chosen == nullptr)
            return;
        // The columns work on a copy, so that an outcome applied while they draw cannot pull it away.
        const Dsp3Device device = *chosen;
        dsp3_view::DeviceView view{device, slot, busy, !action.empty()};
        const float width = left_column_width(ui.available_width());
        ui.container({.flow = gui::Flow::Right, .spacing = gui::Vec2{8, 8}}, [&] {
            ui.container({.width = width}, [&] {
                ui.scroll_area("dsp3_left", [&] {
                    live_control(ui, state, device, busy, action);
                    health_panel(ui, device);
                });
            });
            ui.container({.width = ui.available_width()}, [&] { eq_write = right_column(ui, app, view, busy); });
        });
    });
    footer(ui, state);
    if (action.empty() && slot) {
        action = {Action::Kind::Job, state.chosen_key.value_or(""), std::move(slot)};
    } else {
        eq_write = false;
    }
    // The volume waits for a frame in which nothing else goes to the link.
    if (const Dsp3Device* device = state.chosen();
        device != nullptr && action.empty() && !link.pending() && state.volume_pending) {
        const double volume = *std::exchange(state.volume_pending, std::nullopt);
        if (!app::firmware_too_old(*device) && app::item_allowed(*device, ProtectionItem::VolumeMute))
            action.post(device->info.path, job::Volume{volume});
    }
    if (action.empty() && !link.pending())
        if (auto next = next_upload_job(state.upload))
            action = {Action::Kind::Job, std::move(next->first), std::move(next->second)};
    const std::optional<std::uint64_t> id = send_action(app, std::move(action));
    if (eq_write)
        state.eq_write_job = id;
}

} // namespace

void show_dsp3_manager_window(gui::Ui& ui, app::KorvelApp& app) {
    if (!app.dsp3.open || !app.dsp3.link)
        return;
    show_window(ui, app, {windows::dsp3_manager}, app.dsp3.open, [&] { manager_body(ui, app); });
}

} // namespace korvel::ui
