#include "app/dsp3/link_texts.h"
#include "app/dsp3/module_texts.h"
#include "ui/dsp3/dialogs.h"
#include "ui/dsp3/manager_cards.h"

namespace korvel::ui::dsp3_view {

using namespace devices::dsp3;
using app::Dsp3ManagerState;
using gui::StatusKind;

namespace {

constexpr std::string_view overview_anchor = "hypex-dsp3#overview";
constexpr std::string_view password_anchor = "hypex-dsp3#password";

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
    ui.enabled_if(!busy, tr(app::dsp3_job_running), [&] {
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

void device_card(gui::Ui& ui, const WindowHost& host, Dsp3ManagerState& state, const Dsp3Device& device, bool busy,
                 Action& action) {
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
    if (auto asked = dsp3_view::host_password_dialog(ui, host, state, busy || !action.empty()))
        action = {Action::Kind::Job, dialog_key, std::move(asked)};
    dsp3_view::host_clone_dialog(ui, host, state, busy);
}

} // namespace

void devices_panel(gui::Ui& ui, const WindowHost& host, Dsp3ManagerState& state, LinkPhase phase, bool busy,
                   Action& action) {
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
        device_card(ui, host, state, *chosen, busy, action);
        if (state.reset_confirm_key == chosen->info.path)
            reset_presets_confirmation(ui, state, *chosen, busy, action);
    });
}

} // namespace korvel::ui::dsp3_view
