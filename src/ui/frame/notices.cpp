#include "ui/frame/notices.h"

#include "app/background_status.h"
#include "app/frame_requests.h"
#include "app/notices.h"
#include "app/project_files/saving.h"
#include "base/language.h"
#include "gui/gui.h"

namespace korvel::ui {
namespace {

void rebuild_row(gui::Ui& ui, const app::RebuildingMeasurements& rebuild) {
    ui.label(tr("Rebuilding the measurements", "Reconstruction des mesures"));
    gui::themed_progress_bar(ui, rebuild.progress, {.width = 120});
    if (rebuild.seconds_left)
        ui.label(trf("about {:.0} s left", "encore {:.0} s environ", *rebuild.seconds_left));
}

void background_status_row(gui::Ui& ui, const app::BackgroundWork& work) {
    if (const auto* rebuild = std::get_if<app::RebuildingMeasurements>(&work)) {
        rebuild_row(ui, *rebuild);
        return;
    }
    gui::spinner(ui);
    if (const auto* reading = std::get_if<app::ReadingFiles>(&work))
        ui.label(trf("Reading {}", "Lecture de {}", tr(reading->subject)));
    else if (std::holds_alternative<app::SolvingEnclosures>(work))
        ui.label(tr("Solving the enclosure (boundary elements)", "Résolution de l'enceinte (éléments de frontière)"));
    else
        ui.label(tr("Computing the filters", "Calcul des filtres"));
}

} // namespace

void show_message_box(gui::Ui& ui, app::Notices& notices, app::FrameRequests& frames) {
    Phrase& message = notices.message;
    if (message.empty())
        return;
    bool dismissed = ui.input().take_key(gui::Key::Enter).has_value();
    const gui::Layout layout{.width = 380, .frame = gui::popup_frame(ui.themed_text_style(), gui::Margin::all(14))};
    ui.overlay("message", {.position = ui.window_rect().center(), .pivot = gui::anchor::center, .layout = layout}, [&] {
        gui::ui_section_heading(ui, "Message");
        ui.label(tr(message));
        ui.space(6);
        ui.row_from_right([&] { dismissed |= gui::tinted_button(ui, tr("Ok", "OK")); });
    });
    if (dismissed) {
        message = {};
        frames.request();
    }
}

void show_replace_question(gui::Ui& ui, const app::SaveContext& files) {
    const std::optional<app::ReplaceQuestion>& question = files.saving.replace_question;
    if (!question)
        return;
    std::optional<bool> replace;
    if (ui.input().take_key(gui::Key::Escape))
        replace = false;
    const gui::Layout layout{.width = 460, .frame = gui::popup_frame(ui.themed_text_style(), gui::Margin::all(14))};
    ui.overlay("replace_question",
               {.position = ui.window_rect().center(), .pivot = gui::anchor::center, .layout = layout}, [&] {
                   gui::ui_section_heading(ui, tr("Replace the file?", "Remplacer le fichier\u00a0?"));
                   ui.label(trf("Korvel could not read {} whole. Saving over it would lose what the file holds beyond "
                                "the project:",
                                "Korvel n'a pas pu lire {} en entier. L'enregistrer par-dessus perdrait ce que le "
                                "fichier contient de plus que le projet\u00a0:",
                                question->path.filename()));
                   for (const Phrase& loss : files.saving.file.losses_told)
                       ui.label(tr(loss));
                   ui.space(6);
                   ui.row_from_right([&] {
                       if (gui::outlined_button(ui, tr("Cancel", "Annuler")))
                           replace = false;
                       if (gui::kind_button(ui, gui::StatusKind::Danger, tr("Save over it", "Enregistrer par-dessus")))
                           replace = true;
                   });
               });
    if (replace)
        app::answer_replace_question(files, *replace);
}

void show_background_work_status(gui::Ui& ui, app::Editing& editing, const engine::Engine& engine,
                                 const app::FileReading& reading, app::FrameRequests& frames,
                                 const gui::Rect& graph_area) {
    const std::optional<app::BackgroundWork> work = app::background_work_status(editing, engine, reading, frames);
    if (!work)
        return;
    const gui::OverlayOptions box{
        .position = {graph_area.center().x, graph_area.min.y + 8},
        .pivot = gui::anchor::top,
        .layout = {.flow = gui::Flow::Right,
                   .frame = gui::popup_frame(ui.themed_text_style(), gui::Margin::symmetric(10, 6))}};
    ui.overlay("background_work_status", box, [&] { background_status_row(ui, *work); })
        .tooltip(
            tr("The measurements are rebuilt when a project opens, when an enclosure's solve lands, and after an "
               "edit to a window, a calibration or a level: their window and calibration, their rotation "
               "correction and their resampling. The drivers' filters are computed from them, then the curves are "
               "drawn.",
               "Les mesures sont reconstruites à l'ouverture d'un projet, à l'arrivée du solve d'une enceinte et "
               "après une modification d'une fenêtre, d'une calibration ou d'un niveau\u00a0: leur fenêtre et leur "
               "calibration, leur correction de rotation et leur rééchantillonnage. Les filtres des haut-parleurs "
               "en sont calculés, puis les courbes sont tracées."));
}

} // namespace korvel::ui
