#include "project/project.h"
#include "ui/settings/tabs.h"

namespace korvel::ui {
namespace {

struct DefaultRow {
    std::string_view key;
    Text label;
    Text help;
    std::string_view anchor;
    std::string_view unit{};
};

constexpr DefaultRow rows[] = {
    {"new_project_sample_rate_hz",
     {"Sample rate:", "Fréq. d'échantillonnage\u00a0:"},
     {"Default sampling frequency for new projects and drivers.",
      "Fréquence d'échantillonnage par défaut des nouveaux projets et haut-parleurs."},
     "general-settings#sample-rate",
     "Hz"},
    {"new_project_taps",
     {"FIR length (taps):", "Longueur FIR (taps)\u00a0:"},
     {"Default number of taps for driver FIR filters (LP/HP/Correction).",
      "Nombre de taps par défaut des filtres FIR des haut-parleurs (passe-bas/passe-haut/correction)."},
     "general-settings#fir-length-taps-global-fir-taps"},
    {"new_project_global_taps",
     {"Global FIR taps:", "Taps FIR globaux\u00a0:"},
     {"Default number of taps for the global FIR correction filter.",
      "Nombre de taps par défaut du filtre de correction FIR global."},
     "general-settings#fir-length-taps-global-fir-taps"},
    {"new_project_smoothing",
     {"Curve smoothing:", "Lissage des courbes\u00a0:"},
     {"Default smoothing applied to frequency response curves.",
      "Lissage appliqué par défaut aux courbes de réponse en fréquence."},
     "general-settings#curve-smoothing"},
    {"new_project_display_mode",
     {"Graph display mode:", "Mode d'affichage\u00a0:"},
     {"Default graph display mode for new projects.", "Mode d'affichage par défaut des nouveaux projets."},
     "general-settings#graph-display-mode"},
    {"new_project_phase",
     {"Phase display:", "Affichage de la phase\u00a0:"},
     {"Default phase display mode: unwrapped (continuous) or wrapped ([-180°, 180°]).",
      "Affichage par défaut de la phase\u00a0: déroulée (continue) ou enroulée ([-180°, 180°])."},
     "general-settings#phase-display"},
    {"new_project_time_centered_phase",
     {"Time-centered phase:", "Phase centrée en temps\u00a0:"},
     {"Enable time-centered phase by default (removes linear phase component from speaker responses).",
      "Activer par défaut la phase centrée en temps (retire la composante de phase linéaire des réponses des "
      "haut-parleurs)."},
     "general-settings#time-centered-phase"},
    {"new_project_sync_x_axis",
     {"Sync X-axis:", "Synchro axe X\u00a0:"},
     {"Synchronize X-axis across all frequency and time domain plots by default for new projects.",
      "Synchroniser par défaut l'axe X de tous les graphes fréquentiels et temporels des nouveaux projets."},
     "general-settings#sync-x-axis"},
};

constexpr app::SettingChoice enabled_or_not[] = {{1, {}, {"Enabled", "Activé"}}, {0, {}, {"Disabled", "Désactivé"}}};

gui::Response default_value_control(const SettingsPage& page, const app::Setting& setting) {
    if (setting.kind == app::SettingKind::Number)
        return page.number(setting);
    if (setting.kind == app::SettingKind::Switch)
        return page.choice(setting, enabled_or_not);
    std::vector<app::SettingChoice> choices(setting.choices.begin(), setting.choices.end());
    if (setting.key == "new_project_display_mode" && page.context.project.is_room_calibration())
        choices.back().label = {"Measurements", "Mesures"};
    return page.choice(setting, choices);
}

} // namespace

void default_values_grid(const SettingsPage& page) {
    page.form("default_values_grid", {}, [&](gui::Form& form) {
        for (const DefaultRow& row : rows)
            form.row(row.label, [&] {
                default_value_control(page, app::setting(row.key)).on_hover_help(row.help, row.anchor);
                if (!row.unit.empty())
                    page.ui.label(row.unit);
            });
    });
}

} // namespace korvel::ui
