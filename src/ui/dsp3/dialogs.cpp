#include "ui/dsp3/dialogs.h"

#include "app/dsp3/module_texts.h"
#include "base/format.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui::dsp3_view {

using namespace dsp3;
using app::PasswordDialogState;
using devices::dsp3::Dsp3Device;
using devices::dsp3::Dsp3Job;
namespace job = devices::dsp3::job;

namespace {

constexpr std::string_view password_anchor = "hypex-dsp3#password";
constexpr std::string_view clone_anchor = "hypex-dsp3#copying-the-settings-to-another-module-clone";

const Text forgotten_note{
    "Forgotten password: Hypex Filter Design's Forgotten password asks Hypex for an unlock code, with the recovery "
    "e-mail stored in the module. Without an e-mail, contact Hypex.",
    "Mot de passe oublié\u00a0: la fonction «\u00a0Forgotten password\u00a0» de Hypex Filter Design demande à Hypex un "
    "code de déverrouillage, avec l'e-mail de récupération enregistré dans le module. Sans e-mail, contactez Hypex."};

void show_recovery_email(gui::Ui& ui, const PasswordDialogState& state) {
    ui.row([&] {
        if (state.stored_email)
            ui.label(state.stored_email->empty() ? std::string(tr("none", "aucun")) : *state.stored_email);
        else if (state.email_read == app::EmailRead::Failed)
            ui.label(tr("could not be read", "illisible"));
        else
            gui::spinner(ui);
        gui::help_marker(ui, tr(forgotten_note), password_anchor);
    });
}

/// The header of a group: its title and a muted explanation.
void section_header(gui::Ui& ui, std::string_view title, std::string_view explanation) {
    ui.row([&] {
        gui::field_label(ui, title);
        gui::ui_hint_label(ui, explanation);
    });
}

std::optional<Dsp3Job> password_form(gui::Ui& ui, const Dsp3Device& device, PasswordDialogState& state, bool busy,
                                     bool& cancel) {
    const bool has_password = device.status.is_protected;
    std::optional<Dsp3Job> job;
    const std::string_view why_disabled =
        state.in_flight ? tr(app::dsp3_job_running)
                        : tr("Answer the question below first.", "Répondez d'abord à la question ci-dessous.");
    ui.enabled_if(!state.clear_open && !state.in_flight, why_disabled, [&] {
        ui.form_grid("dsp3_password_grid", [&](gui::Form& form) {
            form.row(has_password ? tr("New password", "Nouveau mot de passe") : tr("Password", "Mot de passe"), [&] {
                gui::text_field(ui, state.password, {.width = 240, .password = true})
                    .on_hover_help(tr("Up to 16 characters: letters, digits, spaces and punctuation, without "
                                      "accents. Upper and lower case differ. Leave it empty to keep the "
                                      "current password.",
                                      "Jusqu'à 16 caractères\u00a0: lettres, chiffres, espaces et "
                                      "ponctuation, sans accents. Majuscules et minuscules diffèrent. Laissez "
                                      "vide pour garder le mot de passe actuel."),
                                   password_anchor);
            });
            form.row(tr("Repeat", "Répéter"),
                     [&] { gui::text_field(ui, state.repeat, {.width = 240, .password = true}); });
            form.row(tr("Recovery e-mail", "E-mail de récupération"), [&] {
                ui.enabled_if(state.email_read != app::EmailRead::Asked,
                              [&] { gui::text_field(ui, state.email, {.width = 240}); });
                gui::help_marker(ui,
                                 tr("Stored in the module for a forgotten password: Hypex Filter Design's Forgotten "
                                    "password uses it to ask Hypex for an unlock code. Without an e-mail, contact "
                                    "Hypex.",
                                    "Enregistré dans le module en cas d'oubli du mot de passe\u00a0: la fonction "
                                    "«\u00a0Forgotten password\u00a0» de Hypex Filter Design s'en sert pour demander "
                                    "à Hypex un code de déverrouillage. Sans e-mail, contactez Hypex."),
                                 password_anchor);
            });
        });
        ui.space(4);
        section_header(
            ui, tr("Enabled items", "Éléments autorisés"),
            tr("What stays changeable without the password.", "Ce qui reste modifiable sans le mot de passe."));
        ui.wrapping_row([&] {
            for (const ProtectionItem item : app::protection_items_for_model(device.model())) {
                const std::uint16_t bit = protection_bit(item);
                bool on = (state.allowed & bit) != 0;
                const bool always = (app::always_allowed_items & bit) != 0;
                ui.enabled_if(!always, [&] {
                    auto box = gui::checkbox(ui, on, app::protection_item_label(item));
                    if (always)
                        box.on_hover_help(tr("Always changeable, as in Hypex Filter Design.",
                                             "Toujours modifiable, comme dans Hypex Filter Design."),
                                          password_anchor);
                    if (box.changed)
                        state.allowed = static_cast<std::uint16_t>(on ? state.allowed | bit : state.allowed & ~bit);
                });
            }
        });
    });
    const app::PasswordForm form = app::check_password_form(state, device);
    if (form.error)
        gui::kind_label(ui, gui::StatusKind::Danger, *form.error);
    if (form.no_email_hint)
        gui::kind_label(ui, gui::StatusKind::Warning,
                        tr("Without an e-mail, a forgotten password needs Hypex.",
                           "Sans e-mail, un mot de passe oublié passe par Hypex."));
    if (state.clear_open) {
        gui::callout_frame(ui, gui::StatusKind::Warning, [&] {
            gui::kind_label(ui, gui::StatusKind::Warning,
                            tr("Clear the password? Everything can then be changed without it.",
                               "Effacer le mot de passe\u00a0? Tout pourra alors être modifié sans lui."));
            ui.row([&] {
                if (gui::button(ui, tr("Clear password", "Effacer le mot de passe"),
                                {.enabled = !busy && !state.in_flight})
                        .disabled_tooltip(tr(app::dsp3_job_running))
                        .clicked) {
                    state.in_flight = true;
                    state.clear_open = false;
                    job = job::ClearPassword{};
                }
                if (ui.button(tr("Cancel", "Annuler")).clicked)
                    state.clear_open = false;
            });
        });
        return job;
    }
    if (state.in_flight) {
        gui::spinner(ui);
        return job;
    }
    ui.row([&] {
        auto save = gui::tinted_button(ui, tr("Save", "Enregistrer"), form.request.has_value() && !busy);
        if (!has_password)
            save.tooltip(tr("Type the password twice.", "Saisissez le mot de passe deux fois."));
        if (save.clicked && form.request) {
            job = job::Protection{std::make_unique<devices::dsp3::ProtectionRequest>(*form.request)};
            state.in_flight = true;
        }
        if (ui.button(tr("Cancel", "Annuler")).clicked)
            cancel = true;
        if (has_password && gui::button(ui, tr("Clear password…", "Effacer le mot de passe…"), {.enabled = !busy})
                                .on_hover_help(tr("Remove the password: everything can be changed again.",
                                                  "Supprimer le mot de passe\u00a0: tout redevient modifiable."),
                                               password_anchor)
                                .clicked)
            state.clear_open = true;
    });
    return job;
}

std::optional<Dsp3Job> show_password_dialog(gui::Ui& ui, const Dsp3Device& device, PasswordDialogState& state,
                                            bool busy, bool& close) {
    std::optional<Dsp3Job> job;
    gui::ui_heading_label(ui, tr("Change password", "Changer le mot de passe"));
    ui.label(sformat("{} — {}", device.name(), device.info.serial));
    ui.space(4);
    if (app::firmware_too_old(device)) {
        gui::kind_label(ui, gui::StatusKind::Warning, app::firmware_too_old_text(device));
    } else if (device.status.is_protected && !device.status.unlocked) {
        gui::kind_label(ui, gui::StatusKind::Warning,
                        tr("Locked: unlock the device to change its password.",
                           "Verrouillé\u00a0: déverrouillez l'appareil pour changer son mot de passe."));
        ui.with_id("dsp3_password_locked", [&] {
            ui.row([&] {
                gui::field_label(ui, tr("Recovery e-mail", "E-mail de récupération"));
                show_recovery_email(ui, state);
            });
        });
    } else {
        job = password_form(ui, device, state, busy, close);
    }
    ui.space(6);
    if (ui.button(tr("Close", "Fermer")).clicked)
        close = true;
    return job;
}

std::string clone_input_text(InputCode input) {
    return app::dsp3_input_label(input);
}

} // namespace

gui::Response input_choice_with_description(gui::Ui& ui, InputCode input, InputCode current) {
    auto response = gui::selectable(ui, input == current, app::dsp3_input_label(input));
    if (const std::string description = app::input_description(input); !description.empty())
        response.on_hover_help(description, "hypex-dsp3#live-control");
    return response;
}

std::optional<Dsp3Job> host_password_dialog(gui::Ui& ui, const WindowHost& host, app::Dsp3ManagerState& state,
                                            bool busy) {
    if (!state.password_dialog)
        return std::nullopt;
    const Dsp3Device* found = state.link->device(state.password_dialog->key);
    if (found == nullptr) {
        state.password_dialog.reset();
        return std::nullopt;
    }
    const Dsp3Device device = *found;
    PasswordDialogState& dialog = *state.password_dialog;
    std::optional<Dsp3Job> job;
    if (dialog.email_read == app::EmailRead::NotAsked && !busy) {
        dialog.email_read = app::EmailRead::Asked;
        job = job::RecoveryEmail{};
        busy = true;
    }
    bool open = true;
    bool close = false;
    show_window(ui, host, {windows::dsp3_password}, open, [&] {
        gui::themed_central_panel(ui, [&] {
            if (auto asked = show_password_dialog(ui, device, dialog, busy, close); asked && !job)
                job = std::move(asked);
        });
    });
    if ((close || !open) && !dialog.in_flight)
        state.password_dialog.reset();
    return job;
}

void host_clone_dialog(gui::Ui& ui, const WindowHost& host, app::Dsp3ManagerState& state, bool busy) {
    app::CloneDialogState& dialog = state.clone.dialog;
    if (!dialog.source_key)
        return;
    const Dsp3Device* found = state.link->device(*dialog.source_key);
    if (found == nullptr) {
        dialog = {};
        return;
    }
    const Dsp3Device source = *found;
    bool open = true;
    bool copy = false;
    bool cancel = false;
    show_window(ui, host, {windows::dsp3_clone}, open, [&] {
        gui::themed_central_panel(ui, [&] {
            gui::ui_heading_label(ui, tr("Clone device", "Cloner l'appareil"));
            gui::ui_hint_label(ui, source.label());
            ui.space(4);
            ui.grid("dsp3_clone_grid", {.spacing = {12, 6}}, [&] {
                gui::field_label(ui, tr("To", "Vers"));
                ui.column([&] {
                    for (app::CloneTargetEntry& entry : dialog.targets) {
                        const Dsp3Device* target = state.link->device(entry.key);
                        if (target == nullptr)
                            continue;
                        const auto reason = app::clone_target_refusal(source, *target);
                        if (reason)
                            entry.checked = false;
                        ui.with_id(gui::Id(entry.key), [&] {
                            ui.enabled_if(!reason, [&] {
                                auto box = gui::checkbox(ui, entry.checked, target->label());
                                if (reason)
                                    box.disabled_tooltip(*reason);
                            });
                        });
                    }
                });
                ui.end_row();
                gui::field_label(ui, tr("Master unit", "Unité maître"));
                bool master = !dialog.options.slave;
                if (gui::toggle_switch(ui, master, tr("Master unit", "Unité maître"))
                        .on_hover_help(tr("The copies as master (on) or slave (off), whatever the source is. A slave "
                                          "takes its volume and input from the master, unless a preset locks its own.",
                                          "Les copies en maître (activé) ou en esclave (désactivé), quelle que soit la "
                                          "source. Un esclave prend le volume et l'entrée du maître, sauf si un preset "
                                          "verrouille les siens."),
                                       clone_anchor)
                        .changed)
                    dialog.options.slave = !master;
                ui.end_row();
                if (dialog.options.slave)
                    for (std::size_t p = 0; p < 3; ++p) {
                        app::ClonePresetOptions& preset = dialog.options.presets[p];
                        gui::field_label(ui, trf("Preset {}", "Preset {}", p + 1));
                        ui.row([&] {
                            gui::combo_box(ui, gui::Id("dsp3_clone_input").at(p), clone_input_text(preset.input), [&] {
                                for (const InputCode input : app::offered_inputs(source, preset.input))
                                    if (input_choice_with_description(ui, input, preset.input).clicked)
                                        preset.input = input;
                            });
                            ui.with_id(gui::Id("dsp3_clone_locks").at(p), [&] {
                                gui::checkbox(ui, preset.volume_lock, tr("Volume lock", "Verrouillage du volume"))
                                    .on_hover_help(tr("On a slave: this preset keeps its own volume instead of the "
                                                      "master's.",
                                                      "Sur un esclave\u00a0: ce preset garde son propre volume au "
                                                      "lieu de celui du maître."),
                                                   clone_anchor);
                                gui::checkbox(ui, preset.source_lock, tr("Source lock", "Verrouillage de la source"))
                                    .on_hover_help(tr("On a slave: this preset keeps its own input instead of the "
                                                      "master's.",
                                                      "Sur un esclave\u00a0: ce preset garde sa propre entrée au lieu "
                                                      "de celle du maître."),
                                                   clone_anchor);
                            });
                        });
                        ui.end_row();
                    }
            });
            ui.space(6);
            gui::ui_hint_label(ui, tr("Copied: device settings, input and equalizer of each preset, limiter, mixer or "
                                      "routing, IR remote.",
                                      "Copiés\u00a0: réglages de l'appareil, entrée et égaliseur de chaque preset, "
                                      "limiteur, mixeur ou routage, télécommande IR."));
            gui::kind_label(ui, gui::StatusKind::Warning,
                            tr("Not copied: the presets' filters (send the project to them), the password, the names.",
                               "Non copiés\u00a0: les filtres des presets (envoyez-leur le projet), le mot de passe, "
                               "les noms."));
            ui.space(6);
            const bool any = std::ranges::any_of(dialog.targets, [](const auto& e) { return e.checked; });
            ui.row([&] {
                if (gui::tinted_button(ui, tr("Copy", "Copier"), any && !busy)
                        .on_hover_help(tr("The modules checked are muted while they are written, then get their own "
                                          "mutes back.",
                                          "Les modules cochés sont coupés pendant l'écriture, puis retrouvent leur "
                                          "propre état de sourdine."),
                                       clone_anchor)
                        .clicked)
                    copy = true;
                if (gui::button(ui, tr("Cancel", "Annuler"), {.min_size = {72, 22}}).clicked)
                    cancel = true;
            });
        });
    });
    if (copy) {
        std::vector<app::CloneTarget> targets;
        for (const app::CloneTargetEntry& entry : dialog.targets)
            if (const Dsp3Device* target = state.link->device(entry.key); entry.checked && target != nullptr)
                targets.push_back({entry.key, target->label()});
        const app::CloneOptions options = dialog.options;
        dialog = {};
        app::start_clone_run(state.clone, source, std::move(targets), options);
    } else if (cancel || !open) {
        dialog = {};
    }
}

} // namespace korvel::ui::dsp3_view
