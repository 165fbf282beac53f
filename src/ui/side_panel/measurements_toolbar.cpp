#include "ui/side_panel/measurements_toolbar.h"

#include "app/measurements/room_average.h"
#include "gui/widgets/choices.h"
#include "ui/side_panel/driver_cards.h"
#include "ui/side_panel/global_filters.h"
#include "ui/side_panel/target_dsp_settings.h"

namespace korvel::ui {
namespace {

using project::RoomAverage;

constexpr std::string_view averaging_anchor = "project-modes#averaging-the-positions";

constexpr CardKind position_card{
    .list = "measurements_reorder_list",
    .noun = {"Measurement", "Mesure"},
    .add_label = {"+ Add Measurement", "+ Ajouter une mesure"},
    .add = {{"Add a new measurement position", "Ajouter une position de mesure"}},
    .enable = {{"Enable or disable this measurement for averaging.", "Inclure ou non cette mesure dans la moyenne."},
               averaging_anchor},
    .manage_ir = {{"Open impulse response management window for import and capture.",
                   "Ouvrir la fenêtre de gestion des réponses impulsionnelles\u00a0: import et mesure."},
                  "ir-management#accessing-ir-management"},
    .solo = {{"Enable only this measurement and disable all others.",
              "N'activer que cette mesure et désactiver toutes les autres."}},
    .all = {{"Enable all measurements.", "Activer toutes les mesures."}},
    .move_up = {"Move this measurement up in the display order", "Monter cette mesure dans l'ordre d'affichage"},
    .move_down = {"Move this measurement down in the display order", "Descendre cette mesure dans l'ordre d'affichage"},
    .remove = {{"Remove this measurement", "Supprimer cette mesure"}},
    .outlined_in_colour = true};

constexpr gui::Option<RoomAverage> averages[] = {{RoomAverage::Power, {"Power", "Puissance"}},
                                                 {RoomAverage::Aligned, {"Aligned", "Alignée"}}};

constexpr Text average_help{
    "How the positions are averaged.\n"
    "Power: their levels are averaged frequency by frequency, with the minimum phase that goes with them. Nothing cancels between positions, even with a subwoofer far from the speakers.\n"
    "Aligned: their impulse responses are aligned, then averaged with their phase. For positions close together (a head moving ±10 cm): farther apart, their phase differences cancel and dig dips that no position has.",
    "La façon de moyenner les positions.\n"
    "Puissance\u00a0: leurs niveaux sont moyennés fréquence par fréquence, avec la phase minimale correspondante. Rien ne s'annule entre les positions, même avec un caisson éloigné des enceintes.\n"
    "Alignée\u00a0: leurs réponses impulsionnelles sont alignées, puis moyennées avec leur phase. Pour des positions proches (une tête qui bouge de ±10 cm)\u00a0: plus éloignées, leurs écarts de phase s'annulent et font des creux qu'aucune position n'a."};

constexpr Text shared_phase_help{
    "Keep the phase the positions share.\n"
    "Where the positions agree on their phase beyond the minimum phase, usually in the bass (the all-pass of a subwoofer's or a crossover's filters), the average keeps it; where they don't, it stays minimum phase.\n"
    "Off: minimum phase everywhere.",
    "Conserver la phase commune aux positions.\n"
    "Là où les positions s'accordent sur leur phase au-delà de la phase minimale, en général dans le grave (le passe-tout des filtres d'un caisson ou d'un raccord), la moyenne la conserve\u00a0; ailleurs, elle reste à phase minimale.\n"
    "Désactivé\u00a0: phase minimale partout."};

void room_average_controls(Panel& panel) {
    gui::Ui& ui = panel.ui;
    project::Project& project = panel.project;
    ui.style().item_spacing.y = 6;
    setting_row(ui, tr("Average:", "Moyenne\u00a0:"), [&] {
        if (RoomAverage average = project.room_average;
            gui::choice(ui, "room_average", average, averages, {.width = 110})
                .on_hover_help(average_help, averaging_anchor))
            panel.changed |= app::set_room_average(project, average);
    });
    if (project.room_average != RoomAverage::Power)
        return;
    if (bool shared = project.room_shared_phase; gui::labelled_toggle(ui, shared, tr("Shared phase", "Phase commune"))
                                                     .on_hover_help(shared_phase_help, averaging_anchor))
        panel.changed |= app::set_room_shared_phase(project, shared);
}

} // namespace

void show_measurements_toolbar(Panel& panel) {
    gui::Ui& ui = panel.ui;
    fixed_section(ui, [&] {
        target_dsp_settings(panel);
        panel_section_heading(ui, tr("Measurements", "Mesures"));
        ui.titled_card([&] { room_average_controls(panel); });
    });
    scrolling_section(ui, position_card.list, [&] {
        show_driver_cards(panel, position_card, [](std::size_t) {});
        global_filters_panel(panel);
    });
}

} // namespace korvel::ui
