#include "ui/frame/menus.h"

#include "app/analysis_windows.h"
#include "app/distortion_ir.h"
#include "app/notices.h"
#include "app/state/app_state.h"
#include "app/state/window_state.h"
#include "app/updates/update_notices.h"
#include "base/log.h"
#include "base/unicode.h"
#include "gui/gui.h"
#include "project/file/project_paths.h"
#include "ui/hosting/shortcuts.h"
#include "ui/hosting/window_hosting.h"

#include <memory>

namespace korvel::ui {
namespace {

constexpr std::string_view release_notes_page = "release-notes/";

void menu_caption(gui::Ui& ui, std::string_view caption) {
    gui::ui_hint_label(ui, caption);
    ui.separator();
}

void fir_position_menu(gui::Ui& ui, const MenuTargets& menus, project::DeviceModel model) {
    using project::FirPosition;
    menu_caption(ui, tr("FIR Position:", "Position du FIR\u00a0:"));
    if (gui::menu_item(ui, tr("IN (Global, 4500 taps)", "IN (global, 4500 taps)")))
        menus.acting.commands.start_new(project::HypexFusionAmp{model, FirPosition::Input});
    if (gui::menu_item(ui, tr("OUT (Per output, 1500 taps)", "OUT (par sortie, 1500 taps)")))
        menus.acting.commands.start_new(project::HypexFusionAmp{model, FirPosition::Output});
}

void amplifier_menu(gui::Ui& ui, const MenuTargets& menus) {
    menu_caption(ui, tr("Select Model:", "Choisir le modèle\u00a0:"));
    for (std::size_t index = 0; index < project::device_model_names.size(); ++index)
        gui::menu(ui, project::device_model_names[index],
                  [&] { fir_position_menu(ui, menus, static_cast<project::DeviceModel>(index)); });
}

void new_project_menu(gui::Ui& ui, const MenuTargets& menus) {
    if (gui::menu_item(ui, tr("Loudspeaker Design", "Conception d'enceinte"))
            .on_hover_help(tr("Create a new loudspeaker design project (drivers, directivity, individual filters).",
                              "Créer un projet de conception d'enceinte (haut-parleurs, directivité, filtres "
                              "individuels)."),
                           "project-modes#loudspeaker-design-mode"))
        menus.acting.commands.start_new(project::LoudspeakerDesign{});
    if (gui::menu_item(ui, tr("Room Calibration", "Calibration de pièce"))
            .on_hover_help(
                tr("Create a new room calibration project (measurements, averaged response, global filters only).",
                   "Créer un projet de calibration de pièce (mesures, réponse moyennée, filtres globaux uniquement)."),
                "project-modes#room-calibration-mode"))
        menus.acting.commands.start_new(project::RoomCalibration{});
    gui::menu(ui, "Hypex FusionAmp", [&] { amplifier_menu(ui, menus); })
        .on_hover_help(tr("Create a new project optimized for Hypex FA series amplifiers (locked sample rate, tap "
                          "count, and driver count).",
                          "Créer un projet optimisé pour les amplificateurs Hypex série FA (fréquence "
                          "d'échantillonnage, nombre de taps et nombre de haut-parleurs verrouillés)."),
                       "project-modes#hypex-fusionamp-mode");
}

bool recent_project_entry(gui::Ui& ui, const std::filesystem::path& file) {
    std::error_code ignored;
    const std::string name = file.filename();
    const std::string label = !name.empty() && is_valid_utf8(name) ? name : file.string();
    return gui::menu_item(ui, label, {.enabled = std::filesystem::exists(file, ignored)})
        .disabled_tooltip(tr("File not found", "Fichier introuvable"));
}

void recent_projects_menu(gui::Ui& ui, const MenuTargets& menus) {
    std::vector<std::filesystem::path>& recent = menus.session.recent_projects;
    if (recent.empty()) {
        gui::ui_hint_label(ui, tr("No recent projects", "Aucun projet récent"));
        return;
    }
    std::optional<std::filesystem::path> chosen;
    for (std::size_t index = 0; index < std::min(recent.size(), project::max_recent_projects); ++index)
        if (recent_project_entry(ui, recent[index]))
            chosen = recent[index];
    ui.separator();
    if (gui::menu_item(ui, tr("Clear the list", "Vider la liste")))
        recent.clear();
    if (chosen)
        menus.acting.commands.open_path(*chosen);
}

void maker_site_entry(gui::Ui& ui, const MenuTargets& menus) {
    const std::string_view site = platform::maker_addresses().site;
    if (site.empty() ||
        !gui::menu_item(ui, "Qel Audio")
             .tooltip(trf("Visit the Qel Audio website: {}", "Visiter le site de Qel Audio\u00a0: {}", site)))
        return;
    if (const Status opened = menus.open_on_desktop(site); !opened) {
        log::error("[Menu] Failed to open Qel Audio website: {}", opened.error());
        app::tell_unopened_address(menus.toasts, site);
    }
}

} // namespace

void file_menu(gui::Ui& ui, const MenuTargets& menus) {
    gui::menu(ui, tr("New Project", "Nouveau projet"), [&] { new_project_menu(ui, menus); });
    if (gui::menu_item(ui, tr("Load Project", "Ouvrir un projet"))
            .on_hover_help(tr("Load an existing project from disk.", "Ouvrir un projet existant."),
                           "export#loading-projects"))
        menus.acting.commands.open();
    gui::menu(ui, tr("Open recent projects", "Projets récents"), [&] { recent_projects_menu(ui, menus); });
    if (gui::menu_item(ui, tr("Save", "Enregistrer"), {.shortcut = "Ctrl+S"})
            .on_hover_help(tr("Save the current project (prompts for location if not saved yet).",
                              "Enregistrer le projet (demande un emplacement s'il n'a pas encore été enregistré)."),
                           "export#save-options"))
        menus.acting.commands.save();
    // The menu stays open under the dialog, and closes once the project is saved.
    auto& saved_as = ui.memory<std::shared_ptr<bool>>("saved_as_from_menu");
    if (gui::menu_item(ui, tr("Save as...", "Enregistrer sous..."), {.shortcut = "Ctrl+E", .keep_open = true})
            .on_hover_help(
                tr("Save the current project to a new file and continue working on that file.",
                   "Enregistrer le projet dans un nouveau fichier et continuer à travailler sur ce fichier."),
                "export#save-options")) {
        saved_as = std::make_shared<bool>(false);
        menus.acting.commands.save_as([saved = saved_as] { *saved = true; });
    }
    if (saved_as && *saved_as) {
        saved_as.reset();
        ui.close_popup();
    }
    gui::menu(ui, tr("Export", "Exporter"), [&] { menus.export_menu(ui); });
    ui.separator();
    if (gui::menu_item(ui, tr("Quit", "Quitter")).tooltip(tr("Exit the application.", "Quitter l'application.")))
        menus.acting.commands.quit();
}

void edit_menu(gui::Ui& ui, const MenuTargets& menus) {
    const gui::MenuItemOptions undo{
        .shortcut = "Ctrl+Z", .enabled = menus.acting.commands.can_undo(), .keep_open = true};
    const gui::MenuItemOptions redo{
        .shortcut = tr("Ctrl+Shift+Z", "Ctrl+Maj+Z"), .enabled = menus.acting.commands.can_redo(), .keep_open = true};
    if (gui::menu_item(ui, tr("Undo", "Annuler"), undo)
            .on_hover_help(tr("Undo the last change.", "Annuler la dernière modification."),
                           "keyboard-shortcuts#undo-redo") &&
        menus.acting.commands.undo())
        ui.close_popup();
    if (gui::menu_item(ui, tr("Redo", "Rétablir"), redo)
            .on_hover_help(tr("Redo the previously undone change.", "Rétablir la modification annulée."),
                           "keyboard-shortcuts#undo-redo") &&
        menus.acting.commands.redo())
        ui.close_popup();
    ui.separator();
    if (gui::menu_item(ui, tr("Settings", "Réglages"), {.shortcut = "Ctrl+,"})
            .on_hover_help(tr("Open application settings.", "Ouvrir les réglages de l'application."), "settings"))
        open_settings(ui, menus.acting.windows);
}

void help_menu(gui::Ui& ui, const MenuTargets& menus) {
    if (gui::menu_item(ui, "Documentation", {.shortcut = "H"})
            .tooltip(
                tr("Open the documentation in your web browser.", "Ouvrir la documentation dans votre navigateur.")))
        menus.acting.documentation.open("");
    // A copy of the manual without them would only show that the page is missing.
    if (menus.acting.documentation.has_page(release_notes_page) &&
        gui::menu_item(ui, tr("Release notes", "Notes de version"))
            .tooltip(tr("Open the release notes in your web browser.",
                        "Ouvrir les notes de version dans votre navigateur.")))
        menus.acting.documentation.open(release_notes_page);
    if (gui::menu_item(ui, tr("Check for updates…", "Rechercher les mises à jour…"))
            .on_hover_help(tr("Look for a newer version of Korvel now.",
                              "Rechercher maintenant une version plus récente de Korvel."),
                           "updating"))
        app::check_for_updates_now(menus.updates, menus.toasts);
    // The entry keeps its bug; the window's title has none, which a title bar's font may lack.
    if (gui::menu_item(ui, tr("🐞 Report a Bug", "🐞 Signaler un bug"))
            .on_hover_help(tr("Report a bug or issue with Korvel.", "Signaler un bug ou un problème avec Korvel."),
                           "troubleshooting#bug-reports"))
        open_or_focus_window(ui, {windows::bug_report}, menus.bug_report_open);
    if (gui::menu_item(ui, tr(windows::about.title))
            .tooltip(
                tr("Show information about this application.", "Afficher les informations sur cette application.")))
        open_or_focus_window(ui, {windows::about}, menus.acting.windows.about_open);
    maker_site_entry(ui, menus);
}

void view_menu(gui::Ui& ui, const MenuTargets& menus) {
    const bool room = menus.acting.project.is_room_calibration();
    const gui::Response directivity =
        gui::menu_item(ui, tr("Directivity Analysis (R)", "Analyse de directivité (R)"), {.enabled = !room});
    if (room)
        directivity.disabled_tooltip(tr("Only available in Loudspeaker Design and Hypex FusionAmp modes",
                                        "Disponible uniquement en modes Conception d'enceinte et Hypex FusionAmp"));
    else
        directivity.on_hover_help(
            tr("Show directivity analysis window.", "Afficher la fenêtre d'analyse de directivité."),
            "directivity-analysis#directivity-analysis-window");
    if (directivity && app::open_directivity_window(menus.acting.analysis_windows.directivity, menus.acting.project,
                                                    menus.acting.clock))
        ui.focus_window(windows::directivity.id);
    if (gui::menu_item(ui, tr("Spectrogram (W)", "Spectrogramme (W)"))
            .on_hover_help(tr("Show CQT spectrogram of the predicted on-axis sum impulse response.",
                              "Afficher le spectrogramme CQT de la réponse impulsionnelle sommée prédite dans l'axe."),
                           "spectrogram"))
        app::toggle_spectrogram_window(menus.acting.analysis_windows.spectrogram);
    const gui::Response distortion =
        gui::menu_item(ui, tr("Distortion IR (J)", "RI de distorsion (J)"), {.enabled = !room});
    if (room)
        distortion.disabled_tooltip(tr("Only available in Loudspeaker Design and Hypex FusionAmp modes",
                                       "Disponible uniquement en modes Conception d'enceinte et Hypex FusionAmp"));
    else
        distortion.on_hover_help(tr("Show time-domain distortion harmonic impulse responses H2..Hn for the selected "
                                    "angle (J).",
                                    "Afficher les réponses impulsionnelles temporelles des harmoniques de distorsion "
                                    "H2..Hn pour l'angle choisi (J)."),
                                 "distortion-ir");
    if (distortion)
        menus.acting.changed |= app::toggle_distortion_ir_window(
            menus.acting.project, menus.acting.analysis_windows.distortion_ir, menus.acting.resolution.fft_len());
    if (gui::menu_item(ui, tr(windows::sweep_spectrogram.title))
            .on_hover_help(
                tr("Show the spectrogram of a driver's recorded sweep, rebuilt from its raw impulse "
                   "response with harmonics.",
                   "Afficher le spectrogramme du balayage enregistré d'un haut-parleur, reconstruit à partir "
                   "de sa réponse impulsionnelle brute avec harmoniques."),
                "sweep-spectrogram"))
        open_or_focus_window(ui, {windows::sweep_spectrogram}, menus.acting.analysis_windows.sweep_spectrogram.open);
    const gui::Response room_analysis = gui::menu_item(ui, tr(windows::room_analysis.title), {.enabled = room});
    if (room)
        room_analysis.tooltip(tr("The room's decay times, clarity, reflections, spread and modes, from its positions.",
                                 "Les temps de décroissance, la clarté, les réflexions, la dispersion et les modes de "
                                 "la pièce, d'après ses positions."));
    else
        room_analysis.disabled_tooltip(
            tr("Only available in Room Calibration mode", "Disponible uniquement en mode Calibration de pièce"));
    if (room_analysis)
        open_or_focus_window(ui, {windows::room_analysis}, menus.acting.windows.room_analysis_open);
    ui.separator();
    if (gui::menu_item(ui, tr(windows::dsp3_manager.title))
            .on_hover_help(tr("Control the Hypex DSP3 modules (FusionAmp DSP3-213, DSP3-224) connected over USB, and "
                              "send this project to their presets.",
                              "Piloter les modules Hypex DSP3 (FusionAmp DSP3-213, DSP3-224) branchés en USB, et "
                              "envoyer ce projet dans leurs presets."),
                           "hypex-dsp3/"))
        open_or_focus_window(ui, {windows::dsp3_manager}, menus.dsp3_manager_open);
}

} // namespace korvel::ui
