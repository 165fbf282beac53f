#include "ui/side_panel/drivers_toolbar.h"

#include "app/drivers/driver_edits.h"
#include "gui/widgets/buttons.h"
#include "ui/side_panel/driver_cards.h"
#include "ui/side_panel/driver_filters.h"
#include "ui/side_panel/global_filters.h"
#include "ui/side_panel/target_dsp_settings.h"

namespace korvel::ui {
namespace {

constexpr std::string_view solo_anchor = "driver-processing#enable-disable-and-solo";
constexpr std::string_view adding_anchor = "driver-processing#adding-and-removing-drivers";

constexpr CardKind driver_card{
    .list = "drivers_reorder_list",
    .noun = {"Driver", "HP"},
    .add_label = {"+ Add Driver", "+ Ajouter un HP"},
    .add = {{"Add a new driver to the system", "Ajouter un haut-parleur au système"}, adding_anchor},
    .enable = {{"Enable or disable this driver for visualization and calculations.",
                "Activer ou désactiver ce haut-parleur dans les graphes et les calculs."},
               solo_anchor},
    .manage_ir = {{"Open impulse response management window for import, capture, and windowing.",
                   "Ouvrir la fenêtre de gestion des réponses impulsionnelles\u00a0: import, mesure et fenêtrage."},
                  "driver-processing#loading-impulse-responses"},
    .solo = {{"Enable only this driver and disable all others.",
              "N'activer que ce haut-parleur et désactiver tous les autres."},
             solo_anchor},
    .all = {{"Enable all drivers.", "Activer tous les haut-parleurs."}},
    .move_up = {"Move this driver up in the display order", "Monter ce haut-parleur dans l'ordre d'affichage"},
    .move_down = {"Move this driver down in the display order", "Descendre ce haut-parleur dans l'ordre d'affichage"},
    .remove = {{"Remove this driver", "Supprimer ce haut-parleur"}, adding_anchor},
    .has_clipboard = true};

constexpr CardHelp auto_align_help{
    {"Adjust every active driver's Time Delay so their phase curves cross at the\nmiddle of each crossover overlap (the bands where each driver is within 20 dB\nof its own maximum). Delays are solved pairwise, magnitude-weighted, snapped to\nwhole samples and shifted so the smallest is 0."
     "\n\nA click aligns them and keeps them aligned: after every change they are aligned again, as long as the button is highlighted. Click it again, or change a delay by hand, to stop.",
     "Ajuste le retard de chaque HP actif pour que leurs courbes de phase se croisent au milieu de chaque zone de recouvrement (les bandes où chaque HP est à moins de 20 dB de son maximum). Les retards sont calculés deux à deux, pondérés par l'amplitude, arrondis à l'échantillon et décalés pour que le plus petit soit nul."
     "\n\nUn clic les aligne et les garde alignés\u00a0: ils sont réalignés après chaque modification, tant que le bouton est en surbrillance. Cliquez à nouveau, ou modifiez un retard à la main, pour arrêter."},
    "driver-processing#auto-align-delays"};

constexpr CardHelp auto_level_help{
    {"Adjust every active driver's Gain so the summed on-axis response is as flat as possible across the system's pass band, crossover regions included.\n\nThe drivers are time-aligned internally for the calculation (like Auto-align delays), but their delays are not changed. The natural roll-offs at both ends of the system are left out.\n\nOne driver is the reference and ends at 0 dB: the one in the middle of the levels the drivers need, so a driver whose sensitivity is well off the others' gets the largest correction."
     "\n\nA click balances them and keeps them balanced: after every change they are balanced again, as long as the button is highlighted. Click it again, or change a gain by hand, to stop.",
     "Ajuste le gain de chaque HP actif pour que la somme dans l'axe soit la plus plate possible sur la bande passante du système, zones de raccord comprises.\n\nLes HP sont alignés en temps pour le calcul (comme par «\u00a0Aligner les retards\u00a0»), mais leurs retards ne changent pas. Les coupures naturelles aux deux extrémités du système sont ignorées.\n\nUn HP sert de référence et finit à 0 dB\u00a0: celui dont le niveau requis est médian, si bien qu'un HP dont la sensibilité s'écarte nettement des autres reçoit la plus forte correction."
     "\n\nUn clic les équilibre et les garde équilibrés\u00a0: ils sont rééquilibrés après chaque modification, tant que le bouton est en surbrillance. Cliquez à nouveau, ou modifiez un gain à la main, pour arrêter."},
    "driver-processing#auto-level"};

void auto_tuning_buttons(Panel& panel) {
    constexpr float gap = 6;
    gui::Ui& ui = panel.ui;
    const gui::Vec2 size{(ui.available_width() - gap) / 2, 26};
    const auto toggle = [&](std::string_view label, bool on, const CardHelp& help) -> bool {
        return gui::button(ui, label, {.min_size = size, .radius = gui::metrics::card_radius, .selected = on})
            .on_hover_help(help.text, help.anchor);
    };
    ui.row([&] {
        if (toggle(tr("Auto-align delays", "Aligner les retards"), panel.project.auto_align_delays, auto_align_help))
            panel.action = panel_action::ToggleAutoAlign{};
        ui.gap(gap);
        if (toggle(tr("Auto-level", "Niveaux auto"), panel.project.auto_level, auto_level_help))
            panel.action = panel_action::ToggleAutoLevel{};
    });
}

} // namespace

void show_drivers_toolbar(Panel& panel) {
    gui::Ui& ui = panel.ui;
    fixed_section(ui, [&] { target_dsp_settings(panel); });
    panel_section_heading(ui, tr("Drivers", "HP"));
    scrolling_section(ui, driver_card.list, [&] {
        show_driver_cards(panel, driver_card, [&](std::size_t index) { driver_filter_body(panel, index); });
        if (app::can_auto_tune(panel.project))
            auto_tuning_buttons(panel);
        global_filters_panel(panel);
    });
}

} // namespace korvel::ui
