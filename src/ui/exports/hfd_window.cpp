#include "ui/exports/hfd_window.h"

#include "app/exports/export_dialogs.h"
#include "app/exports/hfd_export.h"
#include "base/function_ref.h"
#include "gui/gui.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

using gui::StatusKind;
using project::FirPosition;
using project::HfdVersion;

constexpr gui::ComboOptions wide_combo{.width = 224};
constexpr gui::ComboOptions marked_combo{.width = 200}; ///< Leaves room for an icon in the narrowest window.
constexpr std::string_view version_anchor = "hfd-export#hfd-5-2-or-hfd-5-3-delays";

constexpr gui::Option<bool> modes[] = {{false, {"Create from template", "Créer à partir d'un modèle"}},
                                       {true, {"Patch existing Config.xml", "Modifier un Config.xml existant"}}};

constexpr gui::Option<FirPosition> fir_positions[] = {
    {FirPosition::Input, {"IN (Global, 4500 taps)", "IN (global, 4500 taps)"}},
    {FirPosition::Output, {"OUT (Per output, 1500 taps)", "OUT (par sortie, 1500 taps)"}}};

const char* version_help(HfdVersion version) {
    if (version == HfdVersion::V52)
        return tr(
            "For HFD 5.2 and the DSP3-213 firmware 5.82: each driver's delay on its output, max 19.2 ms. No global delay.",
            "Pour HFD 5.2 et le firmware 5.82 du DSP3-213 : le retard de chaque HP sur sa sortie, 19,2 ms max. Pas de retard global.");
    return tr(
        "For HFD 5.3 and the DSP3-213 firmware 5.83 it installs: the delay all the drivers share goes to the preset's global delay (max 149.33 ms), the rest to each output (max 10.67 ms).\nWith the amplifier connected, HFD 5.3's graphical design screen loads the delays stored in the amplifier in place of the file's: check them before uploading.",
        "Pour HFD 5.3 et le firmware 5.83 du DSP3-213 qu'il installe : le retard commun à tous les HP va dans le retard global du préréglage (149,33 ms max.), le reste dans celui de chaque sortie (10,67 ms max.).\nAmpli connecté, l'écran de conception graphique de HFD 5.3 charge les retards mémorisés dans l'ampli à la place de ceux du fichier : les vérifier avant l'envoi.");
}

void message_box(gui::Ui& ui, StatusKind kind, std::string_view text) {
    gui::callout_frame(ui, kind, [&] { gui::kind_label(ui, kind, text); });
    ui.gap();
}

/// The messages of a file that did not load already begin with "Error"; the others are given that word.
std::string error_line(const std::string& error) {
    return error.starts_with(tr("Error", "Erreur")) ? error : trf("Error: {}", "Erreur : {}", error);
}

void messages(gui::Ui& ui, const Status& validation, const Result<std::string>& outcome) {
    if (!validation)
        message_box(ui, StatusKind::Danger, "⚠ " + validation.error());
    if (!outcome)
        message_box(ui, StatusKind::Danger, error_line(outcome.error()));
    else if (!outcome->empty())
        message_box(ui, StatusKind::Success, *outcome);
}

void patch_file_rows(gui::Ui& ui, gui::Form& form, app::HfdExport& hfd, platform::FileDialogs& dialogs) {
    form.label(tr("Config.xml to patch:", "Config.xml à modifier :"));
    if (ui.button(tr("Browse...", "Parcourir...")))
        app::choose_hfd_patch_file(hfd, dialogs);
    const std::optional<std::filesystem::path>& path = hfd.state.patch_path;
    form.label("");
    gui::elided_label(ui, path ? path->c_str() : tr("  No file selected", "  Aucun fichier sélectionné"), {.size = 12},
                      wide_combo.width);
}

void version_row(gui::Ui& ui, gui::Form& form, HfdVersion& version) {
    form.row(tr("HFD Version:", "Version de HFD :"), [&] {
        gui::combo_box(ui, "hfd_version_combo", io::hfd_version_label(version), marked_combo, [&] {
            for (const HfdVersion option : {HfdVersion::V52, HfdVersion::V53})
                gui::selectable_value(ui, version, option, io::hfd_version_label(option))
                    .on_hover_help(version_help(option), version_anchor);
        });
        gui::help_marker(ui, version_help(version), version_anchor);
    });
}

/// The rows that the project's mode or the file to patch may decide.
void amplifier_rows(gui::Ui& ui, gui::Form& form, io::HfdExportState& state, bool locked) {
    const char* lock = tr("Locked by the project mode (Hypex).", "Verrouillé par le mode du projet (Hypex).");
    const std::string_view why_fixed =
        locked ? lock : tr("Detected from the file to patch.", "Détecté dans le fichier à modifier.");
    const auto row = [&](std::string_view label, FunctionRef<gui::Response()> combo) {
        form.row(label, [&] {
            ui.enabled_if(!locked && !state.patch_mode, [&] {
                combo().disabled_tooltip(why_fixed, locked ? "project-modes#hypex-fusionamp-mode" : "");
            });
            if (locked)
                gui::ui_hint_label(ui, "🔒").on_hover_help(lock, "project-modes#hypex-fusionamp-mode");
        });
    };
    row(tr("Device Model:", "Modèle d'appareil :"), [&] {
        return gui::combo_box(ui, "model_combo", project::device_model_name(state.model), marked_combo, [&] {
            for (std::size_t index = 0; index < project::device_model_names.size(); ++index)
                state.reload_needed |= gui::selectable_value(ui, state.model, static_cast<project::DeviceModel>(index),
                                                             project::device_model_names[index]);
        });
    });
    row(tr("FIR Position:", "Position du FIR :"), [&] {
        const gui::Response response =
            gui::choice(ui, "fir_pos_combo", state.fir_position, fir_positions, marked_combo);
        state.reload_needed |= response.changed;
        return response;
    });
    if (state.patch_mode && !locked) {
        form.label("");
        gui::ui_hint_label(ui, tr("(detected from file)", "(détecté dans le fichier)"));
    }
}

void settings_cards(gui::Ui& ui, app::HfdExport& hfd, platform::FileDialogs& dialogs, HfdVersion& version,
                    const project::Project& project) {
    io::HfdExportState& state = hfd.state;
    ui.titled_card(tr("Device Configuration", "Configuration de l'appareil"), [&] {
        ui.form_grid("device_grid", [&](gui::Form& form) {
            state.reload_needed |= form.choice(tr("Mode:", "Mode :"), state.patch_mode, modes, wide_combo);
            if (state.patch_mode)
                patch_file_rows(ui, form, hfd, dialogs);
            version_row(ui, form, version);
            amplifier_rows(ui, form, state, project.amplifier() != nullptr);
        });
    });
    ui.titled_card(tr("Presets", "Préréglages"), [&] {
        ui.wrapping_row([&] {
            for (std::size_t index = 0; index < state.presets.size(); ++index)
                gui::checkbox(ui, state.presets[index], trf("Preset {}", "Préréglage {}", index + 1));
        });
    });
}

void constraint_lines(gui::Ui& ui, const io::HfdSettings& settings, const io::HfdConstraints& constraints) {
    const auto line = [&](const io::HfdFigure& figure, const std::string& text) {
        figure.exceeded ? gui::kind_label(ui, StatusKind::Danger, text) : ui.label(text);
    };
    line(constraints.sample_rate,
         trf("Sample Rate: {} Hz (required: 93750 Hz)", "Fréq. d'échantillonnage : {} Hz (requise : 93750 Hz)",
             constraints.sample_rate.value));
    if (settings.hfd_version == HfdVersion::V53) {
        line(constraints.global_delay_ms,
             trf("Global delay: {:.3} ms (max {:.2} ms)", "Retard global : {:.3} ms ({:.2} ms max.)",
                 constraints.global_delay_ms.value, constraints.max_global_delay_ms));
        ui.label(trf(
            "Output delays (max {:.2} ms):", "Retards des sorties ({:.2} ms max.) :", constraints.max_output_delay_ms));
    } else {
        ui.label(tr("Driver delays (max 19.2 ms):", "Retards des HP (19,2 ms max.) :"));
    }
    for (const io::HfdFigure& delay : constraints.output_delays_ms)
        line(delay, trf("  {}: {:.3} ms", "  {} : {:.3} ms", delay.driver, delay.value));

    if (settings.fir_position == FirPosition::Input) {
        line(constraints.global_taps, trf("Global FIR: {} taps (max: 4500)", "FIR global : {} taps (max. : 4500)",
                                          constraints.global_taps.value));
        return;
    }
    ui.label(tr("Driver FIRs: max 1500 taps", "FIR des HP : 1500 taps max."));
    for (const io::HfdFigure& taps : constraints.driver_taps)
        line(taps, trf("  {}: {} taps", "  {} : {} taps", taps.driver, taps.value));
}

void mapping_row(gui::Ui& ui, const std::string& channel, std::size_t& driver, const project::Project& project) {
    const bool assigned = driver < project.drivers().size();
    ui.label(trf("Channel {}", "Voie {}", channel));
    gui::combo_box(ui, gui::Id("grp_drv_" + channel),
                   assigned ? project::driver_display_name(project, driver) : tr("<unassigned>", "<non affectée>"),
                   {.width = 160}, [&] {
                       for (std::size_t index = 0; index < project.drivers().size(); ++index)
                           gui::selectable_value(ui, driver, index, project::driver_display_name(project, index));
                   });
    if (!assigned)
        gui::kind_label(ui, StatusKind::Warning, tr("unassigned", "non affectée"));
    ui.end_row();
}

void driver_summary(gui::Ui& ui, const project::Project& project, std::size_t index) {
    const project::Driver& driver = project.speakers[index];
    ui.label(trf("{} | Gain={:.1} dB  Delay={:.2} ms Invert={}",
                 "{} | Gain = {:.1} dB  Retard = {:.2} ms  Inversion = {}",
                 project::driver_display_name(project, index), driver.gain, driver.time_delay_ms,
                 driver.has_inverted_polarity ? tr("yes", "oui") : tr("no", "non")));
    if (const std::size_t count = io::hfd_sections(driver, project.sample_rate()).size(); count > 0)
        gui::ui_hint_label(ui, driver.uses_auto_eq()
                                   ? trf("Auto EQ: {} biquads", "Égalisation auto : {} biquads", count)
                                   : trf("Manual IIR: {} biquads", "IIR manuels : {} biquads", count));
}

void driver_cards(gui::Ui& ui, io::HfdExportState& state, const project::Project& project) {
    const std::vector<std::string> channels = io::hfd_channel_names(state);
    ui.titled_card(tr("Channel Mapping", "Affectation des voies"), [&] {
        gui::ui_hint_label(ui,
                           tr("Assign the filters of each Korvel driver to a FusionAmp output channel.",
                              "Affecter les filtres de chaque haut-parleur Korvel à une voie de sortie du FusionAmp."));
        if (channels.empty()) {
            ui.label(tr("No channels detected (template not loaded).", "Aucune voie détectée (modèle non chargé)."));
            return;
        }
        gui::collapsing_header(
            ui, "assignment", tr("Channel -> Driver Assignment", "Affectation voie -> HP"), true, [&] {
                gui::ui_hint_label(ui, tr("Assign a Korvel driver to each FusionAmp output channel.",
                                          "Affecter un haut-parleur Korvel à chaque voie de sortie du FusionAmp."));
                ui.grid("group_to_driver_grid", [&] {
                    for (const std::string& channel : channels)
                        mapping_row(ui, channel, state.mapping[channel], project);
                });
            });
    });
    if (channels.empty())
        return;
    const char* details = tr("Driver Details", "Détails des haut-parleurs");
    ui.titled_card(details, [&] {
        gui::collapsing_header(ui, "hfd_driver_details", details, true, [&] {
            for (std::size_t index = 0; index < project.drivers().size(); ++index)
                driver_summary(ui, project, index);
        });
    });
}

void footer(gui::Ui& ui, const app::HfdExportContext& context, bool valid) {
    const io::HfdExportState& state = context.hfd.state;
    const bool file_missing = state.patch_mode && !state.patch_path;
    if (gui::tinted_button(ui, tr("Apply mapping and export", "Appliquer l'affectation et exporter"),
                           valid && !file_missing))
        app::run_hfd_export(context);
    if (file_missing)
        gui::ui_hint_label(
            ui, tr("Please select a Config.xml file to patch", "Veuillez choisir un fichier Config.xml à modifier"));
}

void body(gui::Ui& ui, app::HfdExport& hfd, platform::FileDialogs& dialogs, project::Settings& settings,
          const project::Project& project, const Status& validation) {
    gui::ui_section_heading(ui, windows::hfd_export.title);
    messages(ui, validation, hfd.outcome);
    ui.columns(2, [&](std::size_t column) {
        if (column == 1)
            return driver_cards(ui, hfd.state, project);
        settings_cards(ui, hfd, dialogs, settings.hfd_version, project);
        ui.titled_card(tr("Export Constraints", "Contraintes d'export"),
                       [&] { constraint_lines(ui, hfd.state, io::hfd_constraints(hfd.state, project)); });
    });
}

} // namespace

void show_hfd_export_window(gui::Ui& ui, const WindowHost& host, const app::HfdExportContext& context) {
    app::HfdExport& hfd = context.hfd;
    show_window(ui, host, {windows::hfd_export}, hfd.open, [&] {
        const Status validation = app::prepare_hfd_export(hfd, context.settings, context.project, context.engine);
        gui::themed_footer_panel(ui, [&] { footer(ui, context, validation.has_value()); });
        gui::themed_central_panel(ui, [&] {
            gui::themed_scroll_body(
                ui, [&] { body(ui, hfd, context.file_dialogs, context.settings, context.project, validation); });
        });
    });
}

} // namespace korvel::ui
