#include "ui/dsp3/dsp3_window.h"

#include "app/dsp3/link_texts.h"
#include "app/korvel_app.h"
#include "base/ellipsis.h"
#include "base/log.h"
#include "dsp3/fixed_point.h"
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
    /// A section's job, which gives way to whatever the Devices panel asked for.
    void post(std::string path, Dsp3Job next) {
        if (empty())
            replace(std::move(path), std::move(next));
    }
    /// A control of the Devices panel: the last one that fires in a frame wins.
    void replace(std::string path, Dsp3Job next) { *this = {Kind::Job, std::move(path), std::move(next)}; }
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

/// What the link is doing, as the header shows it.
enum class LinkPhase : std::uint8_t { NotConnected, Searching, Connecting, Connected };

LinkPhase link_phase(const Dsp3Link& link) {
    if (!link.devices().empty())
        return LinkPhase::Connected;
    if (link.connecting())
        return LinkPhase::Connecting;
    return link.active() ? LinkPhase::Searching : LinkPhase::NotConnected;
}

void link_phase_label(gui::Ui& ui, LinkPhase phase) {
    switch (phase) {
    case LinkPhase::NotConnected: gui::kind_label(ui, StatusKind::Neutral, tr("Not connected", "Non connecté")); break;
    case LinkPhase::Searching: gui::kind_label(ui, StatusKind::Neutral, tr("Searching…", "Recherche…")); break;
    case LinkPhase::Connecting: gui::kind_label(ui, StatusKind::Info, tr("Connecting…", "Connexion…")); break;
    case LinkPhase::Connected: gui::kind_label(ui, StatusKind::Success, tr("Connected", "Connecté")); break;
    }
}

/// A message stays 4 s, then fades out during its fifth second.
constexpr double message_fade_start_s = 4;
constexpr double message_fade_frame_s = 0.04;

/// Draws the message as it fades; returns whether the pointer rests on it.
bool manager_message_label(gui::Ui& ui, const app::ManagerMessage& message, Instant now) {
    const double age_s = to_seconds(now - message.shown_at);
    const float opacity = static_cast<float>(std::clamp(message_fade_start_s + 1 - age_s, 0.0, 1.0));
    if (opacity == 0)
        return false;
    ui.request_repaint(opacity < 1 ? message_fade_frame_s : message_fade_start_s - age_s);
    ui.space(8);
    const gui::Color color = ui.themed_text_style().of(status_kind(message.kind)).faded(opacity);
    return ui.label(message.text, {.color = color}).hovered;
}

void header(gui::Ui& ui, Dsp3ManagerState& state, LinkPhase phase, Instant now) {
    gui::section_title_row(ui, tr("Hypex DSP Manager", "Gestionnaire DSP Hypex"), [&] {
        ui.row_from_right([&] {
            link_phase_label(ui, phase);
            if (state.message && manager_message_label(ui, *state.message, now))
                state.message->shown_at = now;
        });
    });
}

/// The present modules side by side: an open one to choose, another to connect; then a warning for each module in
/// bootloader mode.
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
                        state.unlock_password.clear();
                        state.select_device(*device);
                    }
                    return;
                }
                ui.label(found_module_label(info));
                const bool connecting = link.connecting() && link.connecting()->path == info.path;
                if (!info.bootloader && !connecting && ui.button(tr("Connect", "Connecter")).clicked)
                    action = {Action::Kind::Connect, info.path, std::nullopt};
            });
            ui.space(12);
        }
    });
    for (const Dsp3DeviceInfo& info : link.found())
        if (info.bootloader)
            gui::kind_label(ui, StatusKind::Warning,
                            tr("A device is in bootloader mode: recover it with Hypex Filter Design.",
                               "Un appareil est en mode bootloader : récupérez-le avec Hypex Filter Design."));
}

/// Whether the presets of the module may be cleared now: the worker checks the filters again before it writes.
bool may_reset(const Dsp3Device& device, bool busy) {
    return !busy && !too_old(device) && allows(device, ProtectionItem::UploadFilters) &&
           allows(device, ProtectionItem::VolumeMute);
}

void device_action_row(gui::Ui& ui, Dsp3ManagerState& state, const Dsp3Device& device, bool busy, Action& action) {
    const std::string& key = device.info.path;
    if (gui::button(ui, tr("Disconnect", "Déconnecter"))
            .on_hover_help(tr("Release the device (for Hypex Filter Design, for example). It is connected again when "
                              "you pick it, or when it is plugged in again.",
                              "Libérer l'appareil (pour Hypex Filter Design, par exemple). Il est reconnecté quand "
                              "vous le choisissez ou quand il est rebranché."),
                           overview_anchor)
            .clicked)
        action = {Action::Kind::Disconnect, key, std::nullopt};
    ui.enabled_if(!busy, [&] {
        if (gui::button(ui, tr("Refresh", "Actualiser"))
                .tooltip(tr("Read everything from the device again.", "Relire toutes les informations de l'appareil."))
                .clicked)
            action.replace(key, job::Refresh{});
    });
    const bool playing = state.link->identifying() == key;
    const std::optional<std::string> blocked = app::identify_block_reason(device, busy);
    const std::string_view identify_help =
        tr("The amplifier plays 1 s of pink noise on each of its outputs, one after the other, at −55 dB: you hear "
           "which one it is.",
           "L'amplificateur joue 1 s de bruit rose sur chacune de ses sorties, l'une après l'autre, à −55 dB\u00a0: "
           "vous entendez lequel c'est.");
    ui.enabled_if(!playing && !blocked, [&] {
        if (gui::button(ui, playing ? tr("Noise playing…", "Bruit en cours…") : tr("Identify", "Identifier"))
                .on_hover_help(blocked ? std::string_view(*blocked) : identify_help, overview_anchor)
                .clicked)
            action.replace(key, job::Identify{});
    });
    ui.enabled_if(may_reset(device, busy), [&] {
        if (gui::button(ui, tr("Reset presets…", "Remettre les presets à zéro…"))
                .on_hover_help(tr("Clear the filters, gains and delays of the three presets of this device.",
                                  "Effacer les filtres, gains et délais des trois presets de cet appareil."),
                               "hypex-dsp3#equalizer-limiter-settings-routing")
                .clicked)
            state.reset_confirm_key = key;
    });
    if (const auto& pending = state.link->pending();
        pending && (pending->kind == Dsp3JobKind::Refresh || pending->kind == Dsp3JobKind::Unlock))
        gui::spinner(ui);
}

void reset_presets_confirmation(gui::Ui& ui, Dsp3ManagerState& state, const Dsp3Device& device, bool busy,
                                Action& action) {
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
            if (gui::kind_button(ui, StatusKind::Danger, tr("Reset the presets", "Remettre à zéro"),
                                 may_reset(device, busy))) {
                action.replace(device.info.path, job::Reset{});
                state.reset_confirm_key.reset();
            }
            if (ui.button(tr("Cancel", "Annuler")).clicked)
                state.reset_confirm_key.reset();
        });
    });
}

struct InfoItem {
    std::string caption;
    std::string value;
    std::string hover;
};

std::vector<InfoItem> module_info_items(const Dsp3Device& device) {
    const Dsp3Identity& id = device.identity;
    const FirmwareClass firmware = classify_firmware(device.model(), id.firmware);
    std::vector<InfoItem> items;
    items.push_back({tr("Model", "Modèle"), std::string(model_name(device.model())), {}});
    items.push_back({tr("FW version", "Version FW"),
                     trf("{} (protocol {})", "{} (protocole {})", version_text(id.firmware),
                         sformat("{}.{}", id.protocol_major, id.protocol_minor)),
                     {}});
    if (id.product_code != 0)
        items.push_back({tr("Module name", "Nom du module"), product_name(id.product_code, id.product_variant), {}});
    items.push_back({tr("Serial number", "Numéro de série"), id.serial, {}});
    items.push_back({tr("Amplifier", "Amplificateur"), app::amplifier_list_text(device), {}});
    items.push_back({tr("Outputs", "Sorties"), sformat("{}", device.outputs()), {}});
    const std::uint8_t channel_3 =
        device.routing && device.routing->channel_3 != fitting_not_reported ? device.routing->channel_3 : id.channel_3;
    if (channel_3 != fitting_not_reported)
        items.push_back(
            {tr("Channel 3", "Canal 3"), channel_3 != 0 ? tr("enabled", "activé") : tr("disabled", "désactivé"), {}});
    const std::optional<bool> fan = device.routing                   ? std::optional((device.routing->fan & 1) != 0)
                                    : id.fan != fitting_not_reported ? std::optional(id.fan != 0)
                                                                     : std::nullopt;
    if (fan)
        items.push_back(
            {tr("Fan", "Ventilateur"), *fan ? tr("installed", "installé") : tr("not installed", "non installé"), {}});
    items.push_back(
        {tr("Display", "Écran"),
         firmware == FirmwareClass::Newer ? std::string("?")
         : (id.option_flags & 0x10) != 0  ? std::string("OLED")
                                          : std::string(tr("none (standby LED)", "aucun (LED de veille)")),
         tr("As the module reported at power-up: it looks for an OLED display only when it starts, with the "
            "IR address 16. With a display, the Device settings tab sets its brightness; without one, the "
            "standby LED's.",
            "Tel que le module l'a indiqué à sa mise sous tension\u00a0: il ne cherche un écran OLED qu'au "
            "démarrage, avec l'adresse IR 16. Avec un écran, l'onglet Réglages de l'appareil règle sa "
            "luminosité\u00a0; sans écran, celle de la LED de veille.")});
    std::string boards;
    if (!id.is_224 && (id.option_flags & 0x04) != 0)
        boards = "SUBIN";
    if ((id.option_flags & 0x02) != 0)
        boards += boards.empty() ? "DIGIN" : ", DIGIN";
    if (!boards.empty())
        items.push_back({tr("Input boards", "Cartes d'entrée"), boards, {}});
    if (!id.hypex_name.empty())
        items.push_back({tr("Hypex name", "Nom Hypex"), id.hypex_name, {}});
    if (!id.oem_name.empty())
        items.push_back({tr("OEM name", "Nom OEM"), id.oem_name, {}});
    if (device.project_name && !device.project_name->empty())
        items.push_back({tr("DSP filename", "Fichier DSP"), *device.project_name, {}});
    return items;
}

void module_info_strip(gui::Ui& ui, const Dsp3Device& device) {
    const std::vector<InfoItem> items = module_info_items(device);
    const FirmwareClass firmware = classify_firmware(device.model(), device.identity.firmware);
    ui.wrapping_row([&] {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                ui.space(10);
            const auto caption = ui.label(
                items[i].caption, {.size = gui::metrics::small_text, .color = ui.themed_text_style().text_muted});
            const auto value = ui.label(items[i].value);
            if (!items[i].hover.empty()) {
                caption.tooltip(items[i].hover);
                value.tooltip(items[i].hover);
            }
            if (i != 1)
                continue;
            if (firmware == FirmwareClass::ReleaseNotes)
                gui::help_marker(ui,
                                 tr("Korvel knows this firmware from its release notes, not from its image.",
                                    "Korvel connaît ce firmware par ses notes de version, pas par son image."),
                                 overview_anchor);
            else if (firmware == FirmwareClass::Newer)
                gui::help_marker(ui,
                                 tr("Newer than the firmware Korvel knows: it is driven like the newest one.",
                                    "Plus récent que les firmwares que Korvel connaît\u00a0: il est piloté comme le "
                                    "plus récent."),
                                 overview_anchor);
            else if (firmware == FirmwareClass::TooOld) {
                gui::kind_label(ui, StatusKind::Warning, tr("read-only", "lecture seule"));
                gui::help_marker(ui, app::firmware_too_old_text(device), overview_anchor);
            }
        }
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
                action.replace(key, job::Lock{});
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
                action.replace(key, job::Unlock{state.unlock_password});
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

void devices_panel(gui::Ui& ui, app::KorvelApp& app, LinkPhase phase, bool busy, Action& action) {
    Dsp3ManagerState& state = app.dsp3;
    const Dsp3Link& link = *state.link;
    // The panel works on a copy, so that an outcome applied while it draws cannot pull the module away.
    const std::optional<Dsp3Device> chosen =
        state.chosen() != nullptr ? std::optional<Dsp3Device>(*state.chosen()) : std::nullopt;
    ui.titled_card([&] {
        ui.row([&] {
            gui::section_heading(ui, tr("Devices", "Appareils"));
            if (chosen)
                device_action_row(ui, state, *chosen, busy, action);
        });
        ui.space(2);
        if (phase == LinkPhase::Connecting) {
            ui.row([&] {
                gui::spinner(ui);
                ui.label(trf("Connecting to {}…", "Connexion à {}…", found_module_label(*link.connecting())));
            });
        }
        if (!link.found().empty()) {
            device_rows(ui, state, action);
        } else if (phase == LinkPhase::Searching) {
            ui.row([&] {
                gui::spinner(ui);
                ui.label(tr("Searching for a DSP3 device: connect the amplifier with a USB cable and switch it on.",
                            "Recherche d'un appareil DSP3\u00a0: branchez l'amplificateur avec un câble USB et "
                            "allumez-le."));
            });
        }
        if (!chosen)
            return;
        module_info_strip(ui, *chosen);
        device_card(ui, app, *chosen, busy, action);
        if (state.reset_confirm_key == chosen->info.path)
            reset_presets_confirmation(ui, state, *chosen, busy, action);
    });
}

/// A volume as the amplifier's display shows it: to 0.1 dB, halves away from zero.
double display_volume_db(double volume_db) {
    return std::round(volume_db * 10.0) / 10.0;
}

bool running(const Dsp3ManagerState& state, Dsp3JobKind kind) {
    return state.link->pending() && state.link->pending()->kind == kind;
}

void spinner_while(gui::Ui& ui, const Dsp3ManagerState& state, Dsp3JobKind kind) {
    if (running(state, kind))
        gui::spinner(ui);
}

void live_volume_rows(gui::Form& form, gui::Ui& ui, Dsp3ManagerState& state, const Dsp3Device& device) {
    const StatusReport& status = device.status;
    form.row(tr("Volume", "Volume"), [&] {
        guarded(ui, device, ProtectionItem::VolumeMute, false, [&] {
            const auto edited = gui::numeric_field(ui, state.volume_edit,
                                                   {.decimals = 1,
                                                    .slider_step = 0.1,
                                                    .min = -96.0,
                                                    .max = 18.0,
                                                    .speed = 0.1,
                                                    .unit = gui::FieldUnit::Db,
                                                    .width = 200});
            state.volume_held = edited.held || edited.dragged || edited.focused;
            if (edited.changed) {
                state.volume_edit = display_volume_db(state.volume_edit);
                state.volume_pending = state.volume_edit;
            }
        });
        spinner_while(ui, state, Dsp3JobKind::Volume);
    });
    const auto hundredth = [](double db) { return std::round(db * 100.0); };
    if (hundredth(status.actual_volume_db) != hundredth(status.volume_db))
        form.row(tr("Actual volume", "Volume effectif"), [&] {
            ui.label(sformat("{:.1} dB", status.actual_volume_db))
                .tooltip(tr("The volume the device applies (volume, preset volume offset, volume on start and master / "
                            "slave settings).",
                            "Le volume appliqué par l'appareil (volume, décalage de volume du preset, volume au "
                            "démarrage et réglages maître / esclave)."));
        });
}

void live_mute_rows(gui::Form& form, gui::Ui& ui, const Dsp3ManagerState& state, const Dsp3Device& device, bool busy,
                    Action& action) {
    const std::string& key = device.info.path;
    const StatusReport& status = device.status;
    form.row(tr("Mute", "Muet"), [&] {
        guarded(ui, device, ProtectionItem::VolumeMute, busy, [&] {
            bool muted = status.global_mute;
            if (gui::labelled_toggle(ui, muted, tr("All outputs", "Toutes les sorties")).changed)
                action.post(key, job::GlobalMute{muted});
        });
        spinner_while(ui, state, Dsp3JobKind::GlobalMute);
    });
    form.row(tr("Channel mutes", "Muets par voie"), [&] {
        ui.container({.flow = gui::Flow::Right, .spacing = gui::Vec2{4, 4}}, [&] {
            guarded(ui, device, ProtectionItem::VolumeMute, busy, [&] {
                for (std::size_t output = 1; output <= device.outputs(); ++output) {
                    bool muted = output <= status.output_mutes.size() && status.output_mutes[output - 1];
                    const std::string number = sformat("{}", output);
                    ui.with_id(gui::Id("dsp3_mute").at(output), [&] {
                        if (gui::toggle_switch(ui, muted, number)
                                .tooltip(trf("Output {}", "Sortie {}", output))
                                .changed)
                            action.post(key, job::ChannelMute{output, muted});
                    });
                    ui.label(number);
                    ui.space(4);
                }
            });
            spinner_while(ui, state, Dsp3JobKind::ChannelMute);
        });
    });
}

void live_preset_row(gui::Form& form, gui::Ui& ui, const Dsp3ManagerState& state, const Dsp3Device& device, bool busy,
                     Action& action) {
    const StatusReport& status = device.status;
    form.row(tr("Filter preset", "Preset de filtres"), [&] {
        ui.container({.flow = gui::Flow::Right, .spacing = gui::Vec2{2, 4}}, [&] {
            guarded(ui, device, ProtectionItem::Preset, busy, [&] {
                for (std::uint8_t preset = 1; preset <= 3; ++preset)
                    if (gui::selectable(ui, status.preset == preset, sformat("{}", preset))
                            .on_hover_help(trf("Select preset {} and wait until it is loaded.",
                                               "Sélectionner le preset {} et attendre son chargement.", preset),
                                           live_anchor)
                            .clicked &&
                        status.preset != preset)
                        action.post(device.info.path, job::Preset{preset});
            });
        });
        if (running(state, Dsp3JobKind::Preset))
            gui::spinner(ui);
        else if (status.preset_loading)
            gui::kind_label(ui, StatusKind::Info, tr("Loading…", "Chargement…"));
    });
}

void live_input_rows(gui::Form& form, gui::Ui& ui, const Dsp3ManagerState& state, const Dsp3Device& device, bool busy,
                     Action& action) {
    const StatusReport& status = device.status;
    const auto codes = split_preset_input_codes(static_cast<std::uint32_t>(status.preset_config[0]) |
                                                static_cast<std::uint32_t>(status.preset_config[1]) << 8 |
                                                static_cast<std::uint32_t>(status.preset_config[2]) << 16);
    for (std::uint8_t preset = 1; preset <= 3; ++preset) {
        const InputCode forced = codes[preset - 1];
        form.row(trf("Force input, preset {}", "Forcer l'entrée, preset {}", preset), [&] {
            guarded(ui, device, ProtectionItem::InputSource, busy, [&] {
                gui::combo_box(ui, gui::Id("dsp3_input").at(preset), app::dsp3_input_label(forced),
                               {.width = std::clamp(ui.available_width() - 56, 100.0F, 170.0F)}, [&] {
                                   for (const InputCode input : app::offered_inputs(device, forced))
                                       if (dsp3_view::input_choice_with_description(ui, input, forced).clicked &&
                                           input != forced)
                                           action.post(device.info.path, job::Input{input, preset});
                               });
            });
            if (status.preset == preset) {
                gui::kind_label(ui, StatusKind::Neutral, tr("active", "actif"));
                spinner_while(ui, state, Dsp3JobKind::Input);
            }
        });
    }
    form.row(tr("Active input", "Entrée active"), [&] {
        ui.wrapping_row([&] {
            const auto shown = ui.label(app::dsp3_input_label(status.active_input));
            if (const std::string about = app::input_description(status.active_input); !about.empty())
                shown.on_hover_help(about, live_anchor);
            else
                shown.on_hover_help(tr("The input the module plays now (Hypex Filter Design's Active).",
                                       "L'entrée que le module joue en ce moment («\u00a0Active\u00a0» dans "
                                       "Hypex Filter Design)."),
                                    live_anchor);
            if (status.active_input.code >= 4 && status.active_input.code <= 8 && status.digital_rate_hz != 0)
                gui::ui_hint_label(ui, sformat("{:.1} kHz", status.digital_rate_hz / 1000.0));
            if (status.signal_detected)
                gui::kind_label(ui, StatusKind::Success, "Signal");
            else
                gui::kind_label(ui, StatusKind::Neutral, tr("No signal", "Pas de signal"));
        });
    });
}

void live_control(gui::Ui& ui, Dsp3ManagerState& state, const Dsp3Device& device, bool busy, Action& action) {
    ui.titled_card(tr("Live control", "Contrôle direct"), [&] {
        ui.form_grid("dsp3_live", [&](gui::Form& form) {
            live_volume_rows(form, ui, state, device);
            live_mute_rows(form, ui, state, device, busy, action);
            live_preset_row(form, ui, state, device, busy, action);
            live_input_rows(form, ui, state, device, busy, action);
        });
        if (const std::optional<std::string> warning = app::input_board_warning(device))
            gui::ui_hint_label(ui, *warning);
    });
}

void level_meter_bar(gui::Ui& ui, double level_db) {
    constexpr double floor_db = -72.0;
    const double fraction = std::clamp((level_db + 72.0) / 72.0, 0.0, 1.0);
    const std::string text =
        level_db > floor_db ? sformat("{:.1} dBFS", level_db) : sformat("< {} dBFS", static_cast<int>(floor_db));
    gui::themed_progress_bar(ui, fraction, {.text = text, .width = std::clamp(ui.available_width(), 120.0F, 260.0F)});
}

void health_panel(gui::Ui& ui, const Dsp3Device& device) {
    const StatusReport& status = device.status;
    ui.titled_card(tr("Input/output level", "Niveau d'entrée/sortie"), [&] {
        const std::vector<double> inputs = meter_levels_db(status.input_meters);
        const std::vector<double> outputs = meter_levels_db(status.output_meters);
        if (!inputs.empty() || !outputs.empty())
            ui.grid("dsp3_meters", {.spacing = {12, 6}}, [&] {
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    gui::field_label(ui, inputs.size() == 1   ? std::string(tr("Input", "Entrée"))
                                         : inputs.size() == 2 ? std::string(i == 0 ? tr("Input L", "Entrée G")
                                                                                   : tr("Input R", "Entrée D"))
                                                              : trf("Input {}", "Entrée {}", i + 1));
                    level_meter_bar(ui, inputs[i]);
                    ui.end_row();
                }
                for (std::size_t o = 0; o < outputs.size(); ++o) {
                    gui::field_label(ui, outputs.size() == 1 ? std::string(tr("Output", "Sortie"))
                                                             : trf("Output {}", "Sortie {}", o + 1));
                    level_meter_bar(ui, outputs[o]);
                    ui.end_row();
                }
            });
        gui::caption_rule(ui, tr("Temperatures and health", "Températures et état"));
        ui.grid("dsp3_health", {.spacing = {12, 6}}, [&] {
            for (std::size_t i = 0; i < status.temperatures.size(); ++i) {
                gui::field_label(ui, device.model() == Dsp3Model::Dsp3_224
                                         ? trf("Amplifier {}", "Amplificateur {}", i + 1)
                                         : trf("Sensor {}", "Capteur {}", i + 1));
                ui.label(app::temperature_text(status.temperatures[i]));
                ui.end_row();
            }
            gui::field_label(ui, tr("Fan", "Ventilateur"));
            ui.label(sformat("{}", status.fan_level))
                .tooltip(tr("Fan drive level reported by the device.",
                            "Niveau de commande du ventilateur indiqué par l'appareil."));
            ui.end_row();
            gui::field_label(ui, tr("Status", "État"));
            ui.wrapping_row([&] {
                for (const app::HealthItem& item : app::health_status(device)) {
                    using enum app::HealthItem::Kind;
                    gui::kind_label(ui,
                                    item.kind == Ok        ? StatusKind::Success
                                    : item.kind == Warning ? StatusKind::Warning
                                                           : StatusKind::Danger,
                                    item.text);
                }
            });
            ui.end_row();
        });
    });
}

/// A driver's label as an output's choice shows it: at most 28 characters, or 25 and "...".
std::string shortened(const std::string& text) {
    return truncate_with_ellipsis(text, 28);
}

/// Between two modules' columns, and around an output's label and its choice.
constexpr float module_column_gap = 24;
constexpr float output_row_gap = 12;

/// How wide the modules' columns are, all alike.
struct ModuleColumns {
    float width = 0;  ///< The checkbox with the widest module label, or an output's row, whichever is wider.
    float choice = 0; ///< An output's choice, wide enough for the widest driver label it offers.
};

ModuleColumns module_columns(gui::Ui& ui, std::span<const Dsp3Device> devices, const project::Project& project) {
    float label = 0;
    for (const Dsp3Device& device : devices)
        label = std::max(label, ui.text_size(device.label()).x);
    float choice = gui::combo_box_width(ui, tr("None (silent)", "Aucun (silence)"));
    for (std::size_t index = 0; index < project.drivers().size(); ++index)
        if (project.drivers()[index].enabled)
            choice = std::max(choice, gui::combo_box_width(ui, shortened(upload_driver_label(project, index))));
    const float output_row =
        ui.text_size(trf("Output {}", "Sortie {}", 8)).x + ui.style().item_spacing.x + output_row_gap + choice;
    return {std::max(label + gui::checkbox_mark_width(), output_row) + 8, choice};
}

void output_choice(gui::Ui& ui, const app::KorvelApp& app, const std::string& key, std::size_t output,
                   std::optional<std::size_t>& entry, float choice_width) {
    const project::Project& project = app.project;
    const bool mapped = entry && *entry < project.drivers().size();
    const std::string shown =
        mapped ? upload_driver_label(project, *entry) : std::string(tr("None (silent)", "Aucun (silence)"));
    ui.label(trf("Output {}", "Sortie {}", output + 1));
    auto box = gui::combo_box(
        ui, gui::Id("dsp3_upload_out").with(gui::Id(key)).at(output), shortened(shown), {.width = choice_width}, [&] {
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
            const ModuleColumns columns = module_columns(ui, devices, app.project);
            const float width = columns.width;
            const float choice_width = columns.choice;
            const auto per_row = static_cast<std::size_t>(
                std::max(1.0F, std::floor((ui.available_width() + module_column_gap) / (width + module_column_gap))));
            for (std::size_t first = 0; first < devices.size(); first += per_row) {
                ui.container(
                    {.flow = gui::Flow::Right, .align = gui::Align::Start, .spacing = gui::Vec2{module_column_gap, 4}},
                    [&] {
                        for (std::size_t position = first; position < std::min(devices.size(), first + per_row);
                             ++position) {
                            const Dsp3Device& device = devices[position];
                            const std::string& key = device.info.path;
                            UploadTarget current = upload_target(options, device, app.project.drivers(), position);
                            UploadTarget& target = options.targets[key] = std::move(current);
                            ui.container({.width = width}, [&] {
                                gui::checkbox(ui, target.checked, device.label());
                                if (!target.checked)
                                    return;
                                gui::indented(ui, [&] {
                                    ui.grid(gui::Id("dsp3_upload_map").with(gui::Id(key)),
                                            {.spacing = {output_row_gap, 4}}, [&] {
                                                for (std::size_t k = 0; k < device.outputs(); ++k)
                                                    output_choice(ui, app, key, k, target.outputs[k], choice_width);
                                            });
                                });
                            });
                        }
                    });
            }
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
    const LinkPhase phase = link_phase(link);
    header(ui, state, phase, app.clock.now());
    if (!link.devices().empty() && state.chosen() == nullptr)
        state.select_device(link.devices().front());
    const bool busy = link.pending().has_value();
    Action action;
    std::optional<Dsp3Job> slot;
    bool eq_write = false;
    gui::themed_scroll_body(ui, [&] {
        devices_panel(ui, app, phase, busy, action);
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
    show_window(ui, app, {windows::dsp3_manager}, app.dsp3.open,
                [&] { gui::themed_central_panel(ui, [&] { manager_body(ui, app); }); });
}

} // namespace korvel::ui
