#include "ui/exports/export_dialogs.h"

#include "app/choice_labels.h"
#include "app/exports/export_dialogs.h"
#include "engine/engine.h"
#include "gui/gui.h"
#include "io/convolver.h"
#include "io/fir_export.h"
#include "io/iir_export.h"
#include "project/project.h"
#include "project/sample_rate_labels.h"
#include "project/settings/settings.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

/// A title and a card over the buttons and "Cancel". `buttons` tells whether one was used, which closes the dialog.
void export_dialog(gui::Ui& ui, const WindowHost& host, const WindowRow& row, bool& open, gui::Body card,
                   FunctionRef<bool(bool)> buttons) {
    bool done = false;
    show_dialog_window(
        ui, host, {row}, open,
        [&] {
            gui::ui_section_heading(ui, row.title);
            ui.titled_card(card);
        },
        [&](bool enter) {
            done |= buttons(enter);
            done |= gui::outlined_button(ui, tr("Cancel", "Annuler"));
        });
    open &= !done;
}

/// A dialog with one "Export" button; true when it was used.
bool confirm_export(gui::Ui& ui, const WindowHost& host, const WindowRow& row, bool& open, std::string_view help,
                    std::string_view anchor, gui::Body card) {
    bool confirmed = false;
    export_dialog(ui, host, row, open, card, [&](bool enter) {
        return confirmed |= gui::tinted_button(ui, tr("Export", "Exporter")).on_hover_help(help, anchor) || enter;
    });
    return confirmed;
}

/// A combo box as wide as the card, under its label.
gui::ComboOptions combo_under(gui::Ui& ui, std::string_view label) {
    ui.label(label);
    return {.width = ui.available_width()};
}

void index_choice(gui::Ui& ui, std::string_view label, std::size_t& index, const std::vector<std::string>& names) {
    gui::combo_box(ui, "choice", names[index < names.size() ? index : 0], combo_under(ui, label), [&] {
        for (std::size_t entry = 0; entry < names.size(); ++entry)
            gui::selectable_value(ui, index, entry, names[entry]);
    });
}

/// A warning of what the files leave out, its reason on hover and under its marker.
void left_out_note(gui::Ui& ui, std::string_view note, std::string_view help,
                   std::string_view anchor = "export#what-is-left-out") {
    ui.row([&] {
        gui::kind_label(ui, gui::StatusKind::Warning, note).on_hover_help(help, anchor);
        gui::help_marker(ui, help, anchor);
    });
}

/// The gain, delay and polarity of every driver, which files of filters alone leave to set by hand.
void settings_left_to_set_note(gui::Ui& ui, const project::Project& project) {
    const std::vector<io::SettingsLeftToSet> left = io::settings_left_to_set(project);
    if (left.empty())
        return;
    left_out_note(
        ui, tr("Gain, delay and polarity to set in the DSP", "Gain, retard et polarité à régler dans le DSP"),
        tr("Coefficient files and IIR lists hold the filters alone. The gain, delay and polarity of each driver listed here are part of the sum on screen: set them by hand in the DSP. A driver without a FIR plays with none of a FIR's latency. The Convolver export puts them in its WAVs.",
           "Les fichiers de coefficients et les listes IIR ne contiennent que les filtres. Un haut-parleur sans FIR joue sans la latence d'un FIR. Le gain, le retard et la polarité de chaque haut-parleur listé ici font partie de la somme à l'écran\u00a0: réglez-les à la main dans le DSP. L'export Convolver les met dans ses WAV."),
        "export#what-the-files-leave-to-set");
    for (const io::SettingsLeftToSet& driver : left)
        gui::ui_hint_label(ui, tr(driver.line));
}

void fir_dialog(gui::Ui& ui, const WindowHost& host, const ExportDialogsContext& context) {
    const auto card = [&] {
        std::vector<std::string> names;
        for (const io::FirExportFormat& format : io::fir_export_formats())
            names.emplace_back(app::french_choice_label(format.name));
        index_choice(ui, tr("Select FIR file format:", "Format du fichier FIR :"), context.project.fmt_type_idx, names);
        settings_left_to_set_note(ui, context.project);
    };
    if (confirm_export(ui, host, windows::export_fir, context.exports.export_fir_format_open,
                       tr("Export FIR filters with selected format.", "Exporter les filtres FIR au format choisi."),
                       "export#export-file-formats", card))
        app::export_filters(context.exporting);
}

void iir_dialog(gui::Ui& ui, const WindowHost& host, const ExportDialogsContext& context) {
    const auto card = [&] {
        gui::choice(ui, "choice", context.exports.iir_export_format, io::iir_export_formats(),
                    combo_under(ui, tr("Select IIR export format:", "Format d'export IIR :")));
        settings_left_to_set_note(ui, context.project);
        if (context.exports.iir_export_format != io::IirExportFormat::FqgText)
            return;
        if (const std::vector<std::string> lists = io::lists_with_asym_shelves(context.project); !lists.empty()) {
            left_out_note(
                ui, tr("Asymmetric shelves written as coefficients", "Plateaux asymétriques écrits en coefficients"),
                tr("FQG lists each filter by its type, frequency, Q and gain. An asymmetric shelf has two corners and no such type: its line is \"Biquad\" and its coefficients b0, b1, b2, a1 and a2 at the project's sample rate (a0 = 1), which a DSP that you type filters into cannot take. CamillaDSP, Q-SYS and MiniDSP files hold it as coefficients that they read.",
                   "FQG décrit chaque filtre par son type, sa fréquence, son Q et son gain. Un plateau asymétrique a deux fréquences de coin et aucun type de ce genre\u00a0: sa ligne est «\u00a0Biquad\u00a0» suivie de ses coefficients b0, b1, b2, a1 et a2 à la fréquence d'échantillonnage du projet (a0 = 1), qu'un DSP où l'on tape les filtres ne peut pas prendre. Les fichiers CamillaDSP, Q-SYS et MiniDSP le donnent en coefficients qu'ils savent lire."),
                "export#export-formats");
            gui::ui_hint_label(ui, trf("In: {}", "Dans\u00a0: {}", join(lists, ", ")));
        }
    };
    if (confirm_export(ui, host, windows::export_iir, context.exports.export_iir_format_open,
                       tr("Export IIR filters with selected format.", "Exporter les filtres IIR au format choisi."),
                       "export#export-formats", card))
        app::export_iir_filters(context.exporting);
}

void convolver_card(gui::Ui& ui, bool& stereo_inputs, const project::Project& project, const engine::Engine& engine) {
    static constexpr gui::Option<bool> inputs[] = {{false, {"Mono", "Mono"}}, {true, {"Stereo", "Stéréo"}}};
    ui.row([&] {
        gui::field_label(ui, tr("Inputs", "Entrées"));
        for (const auto& [stereo, name] : inputs)
            gui::radio_value(ui, stereo_inputs, stereo, tr(name));
        gui::help_marker(
            ui,
            tr("Mono: one input, each driver on the next output. Stereo: two inputs, each driver on a pair of outputs, left then right (driver 1 on outputs 1 and 2, driver 2 on 3 and 4...).",
               "Mono : une entrée, chaque haut-parleur sur la sortie suivante. Stéréo : deux entrées, chaque haut-parleur sur une paire de sorties, gauche puis droite (haut-parleur 1 sur les sorties 1 et 2, haut-parleur 2 sur 3 et 4…)."),
            "export#inputs-and-outputs");
    });
    if (io::convolver_omits_driver_iir(project))
        left_out_note(
            ui, tr("Drivers' IIR filters not included", "Filtres IIR des haut-parleurs non inclus"),
            tr("A Convolver configuration only holds FIR filters. The drivers' IIR filters are not converted into them: a narrow low-frequency EQ would need a far longer FIR than the filter's taps. Run them in the convolver's host or export them separately (IIR Filters).",
               "Une configuration Convolver ne contient que des filtres FIR. Les filtres IIR des haut-parleurs n'y sont pas convertis : un EQ étroit en basse fréquence demanderait un FIR bien plus long que les taps du filtre. Appliquez-les dans l'hôte du convolueur ou exportez-les à part (Filtres IIR)."));
    if (project.global_iir.enabled || !io::global_fir_in_use(project, engine.totals()).empty())
        left_out_note(
            ui, tr("Global filters not included", "Filtres globaux non inclus"),
            tr("A Convolver configuration runs one filter per path: the global correction and the global IIR filters have no place in it. Export them separately (FIR coefficients, IIR Filters) for a filter before the convolver.",
               "Une configuration Convolver applique un seul filtre par chemin : la correction globale et les filtres IIR globaux n'y ont pas leur place. Exportez-les à part (Coefficients FIR, Filtres IIR) pour un filtre placé avant le convolueur."));
}

void convolver_dialog(gui::Ui& ui, const WindowHost& host, const ExportDialogsContext& context) {
    if (confirm_export(
            ui, host, windows::export_convolver, context.exports.export_convolver_open,
            tr("Choose where to save the zip: the cfg file and one WAV filter per driver. Each driver's WAV holds its gain, polarity and delay (whole samples); the cfg only routes. No output can clip: when a filter raises some frequency above 0 dB, every driver is lowered by the highest of these gains, which keeps their balance.",
               "Choisissez où enregistrer le zip : le fichier cfg et un filtre WAV par haut-parleur. Le WAV de chaque haut-parleur porte son gain, sa polarité et son retard (en échantillons entiers) ; le cfg ne fait que router. Aucune sortie ne peut écrêter : si un filtre monte une fréquence au-dessus de 0 dB, tous les haut-parleurs sont baissés du plus grand de ces gains, ce qui garde leur équilibre."),
            "export#convolver-export-cfg-wav",
            [&] { convolver_card(ui, context.exports.export_convolver_stereo, context.project, context.engine); }))
        app::export_convolver_zip(context.exporting, context.exports.export_convolver_stereo);
}

void total_impulse_card(gui::Ui& ui, std::size_t& rate_index, bool& normalize) {
    index_choice(ui, tr("Select sampling frequency:", "Fréquence d'échantillonnage :"), rate_index,
                 project::sample_rate_labels());
    ui.gap();
    gui::labelled_toggle(ui, normalize, tr("Normalise the WAV", "Normaliser le WAV"))
        .on_hover_help(
            tr("WAV: scaled down to a peak of 1 (0 dBFS) when it exceeds it.\nOff: the sum at its own level, above 1 with an SPL calibration (a 32-bit float WAV holds it). The TXT is never normalised.",
               "WAV : ramené à un pic de 1 (0 dBFS) s'il le dépasse.\nDésactivé : la somme à son propre niveau, au-dessus de 1 avec un calibrage SPL (un WAV 32 bits flottant le conserve). Le TXT n'est jamais normalisé."),
            "export#wav-export");
}

void total_impulse_dialog(gui::Ui& ui, const WindowHost& host, const ExportDialogsContext& context) {
    bool as_wav = false;
    bool as_text = false;
    const auto buttons = [&](bool enter) {
        const bool wav_clicked =
            gui::tinted_button(ui, tr("Save WAV", "Enreg. WAV"))
                .on_hover_help(tr("Export total impulse response as 32-bit float WAV.",
                                  "Exporter la réponse impulsionnelle totale en WAV 32 bits flottant."),
                               "export#wav-export");
        as_wav |= wav_clicked || enter;
        as_text |= gui::outlined_button(ui, tr("Save TXT", "Enreg. TXT"))
                       .on_hover_help(
                           tr("Export total impulse response as text (.txt), one sample per line.",
                              "Exporter la réponse impulsionnelle totale en texte (.txt), un échantillon par ligne."),
                           "export#txt-export");
        return as_wav || as_text;
    };
    export_dialog(
        ui, host, windows::export_total_ir, context.exports.export_total_ir_open,
        [&] {
            total_impulse_card(ui, context.exports.export_total_ir_fs_idx, context.settings.export_total_ir_normalize);
        },
        buttons);

    const std::uint32_t sample_rate = project::sample_rate_at(context.exports.export_total_ir_fs_idx);
    if (as_text)
        app::export_total_impulse_txt_with_fs(context.exporting, sample_rate);
    else if (as_wav)
        app::export_total_impulse_wav_with_fs(context.exporting, sample_rate,
                                              context.settings.export_total_ir_normalize);
}

} // namespace

void show_export_dialogs(gui::Ui& ui, const WindowHost& host, const ExportDialogsContext& context) {
    fir_dialog(ui, host, context);
    convolver_dialog(ui, host, context);
    iir_dialog(ui, host, context);
    total_impulse_dialog(ui, host, context);
}

} // namespace korvel::ui
