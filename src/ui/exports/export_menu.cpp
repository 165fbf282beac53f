#include "ui/exports/export_menu.h"

#include "app/exports/export_dialogs.h"
#include "app/exports/hfd_export.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

void loudspeaker_entries(gui::Ui& ui, const ExportMenuContext& context) {
    if (gui::menu_item(ui, tr("Convolver (CFG + WAV)", "Fichiers Convolver (CFG + WAV)"))
            .on_hover_help(
                tr("Export a zip with a Convolver cfg file and one WAV filter per driver, with each output's gain, polarity and delay - the format Hang Loose Convolver (Accurate Sound) loads as a filterbank.",
                   "Exporte un zip avec un fichier cfg Convolver et un filtre WAV par haut-parleur, avec le gain, la polarité et le retard de chaque sortie - le format que Hang Loose Convolver (Accurate Sound) charge comme banque de filtres."),
                "export#convolver-export-cfg-wav"))
        open_or_focus_window(ui, {windows::export_convolver}, context.exports.export_convolver_open);
    if (gui::menu_item(ui, tr("Detailed Report (TXT)", "Rapport détaillé (TXT)"))
            .tooltip(tr("Export detailed driver configuration report as text file.",
                        "Exporter un rapport détaillé de la configuration des haut-parleurs en fichier texte.")))
        context.save_text_report();
    if (gui::menu_item(ui, tr("Detailed Report (PDF)", "Rapport détaillé (PDF)"))
            .tooltip(tr("Export detailed driver configuration report as PDF file.",
                        "Exporter un rapport détaillé de la configuration des haut-parleurs en fichier PDF.")))
        context.export_pdf_report();
}

} // namespace

void export_menu(gui::Ui& ui, const ExportMenuContext& context) {
    app::ExportDialogs& exports = context.exports;
    const bool loudspeaker = !context.project.is_room_calibration();
    if (gui::menu_item(ui, tr("FIR coefficients", "Coefficients FIR"))
            .on_hover_help(tr("Export FIR filters; you will be prompted for output format.",
                              "Exporter les filtres FIR ; le format de sortie vous sera demandé."),
                           "export#filter-export")) {
        if (exports.export_fir_format_open)
            open_or_focus_window(ui, {windows::export_fir}, exports.export_fir_format_open);
        else
            context.open_fir_export();
    }
    if (gui::menu_item(ui, tr("IIR Filters", "Filtres IIR"))
            .on_hover_help(tr("Export active IIR filters in FQG, CamillaDSP, Q-SYS CSV, or MiniDSP format.",
                              "Exporter les filtres IIR actifs au format FQG, CamillaDSP, Q-SYS CSV ou MiniDSP."),
                           "export#iir-filter-export"))
        open_or_focus_window(ui, {windows::export_iir}, exports.export_iir_format_open);
    if (loudspeaker)
        loudspeaker_entries(ui, context);
    if (gui::menu_item(ui, tr("Predicted Total IR (TXT/WAV)", "RI totale prédite (TXT/WAV)"))
            .on_hover_help(
                tr("Export the predicted total impulse response as TXT or WAV. You will be prompted for a sampling rate. Suitable for detailed analysis and comparison in external tools.",
                   "Exporter la réponse impulsionnelle totale prédite en TXT ou WAV. Une fréquence d'échantillonnage vous sera demandée. Adapté à l'analyse détaillée et à la comparaison dans des outils externes."),
                "export#total-impulse-response-export")) {
        exports.export_total_ir_fs_idx = std::min(context.project.fs_idx, project::max_fs_idx);
        open_or_focus_window(ui, {windows::export_total_ir}, exports.export_total_ir_open);
    }
    if (loudspeaker &&
        gui::menu_item(ui, tr("HFD Config", "Configuration HFD"))
            .on_hover_help(tr("Export project as Hypex FA amplifier configuration file.",
                              "Exporter le projet en fichier de configuration pour amplificateur Hypex FA."),
                           "hfd-export")) {
        open_or_focus_window(ui, {windows::hfd_export}, exports.hfd.open);
        app::open_hfd_export(exports.hfd, context.project);
    }
}

} // namespace korvel::ui
