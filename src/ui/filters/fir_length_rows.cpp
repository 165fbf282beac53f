#include "ui/filters/fir_length_rows.h"

#include "app/filters/fir_fields.h"
#include "base/language.h"

namespace korvel::ui {
namespace {

struct FieldHelp {
    Text text;
    std::string_view anchor;
};

struct RowsHelp {
    FieldHelp taps;
    FieldHelp padding;
};

constexpr RowsHelp driver_help{
    {{"Set the filter length (number of taps) for this driver.",
      "Longueur du filtre (nombre de taps) pour ce haut-parleur."},
     "driver-processing#filter-length-taps"},
    {{"Append zeros ONLY in exported files for this driver (does not affect internal processing or graphs).",
      "Ajoute des zéros UNIQUEMENT dans les fichiers exportés pour ce haut-parleur (n'affecte ni le traitement interne ni les graphes)."},
     "driver-processing#export-padding"}};

constexpr RowsHelp shared_help{
    {{"Set the shared filter length (number of taps) for all drivers.",
      "Longueur de filtre (nombre de taps) commune à tous les haut-parleurs."},
     "driver-processing#filter-length-taps"},
    {{"Append zeros ONLY in exported files for all drivers (does not change internal processing, delay, or graphs).",
      "Ajoute des zéros UNIQUEMENT dans les fichiers exportés, pour tous les haut-parleurs (ne change ni le traitement interne, ni le retard, ni les graphes)."},
     "driver-processing#export-padding"}};

constexpr RowsHelp global_help{
    {{"Number of taps for global FIR correction filters.", "Nombre de taps des filtres de correction FIR globaux."},
     "system-processing#fir-taps"},
    {{"Append zeros ONLY in exported files for global FIR\ncorrection (does not affect internal processing or graphs).",
      "Ajoute des zéros UNIQUEMENT dans les fichiers exportés pour la correction\nFIR globale (n'affecte ni le traitement interne ni les graphes)."},
     "system-processing#export-padding"}};

constexpr RowsHelp fir_out_help{
    {{"Taps + padding must equal 1500 for Hypex FIR OUT mode. Changing this will adjust padding automatically.",
      "Taps + remplissage doivent totaliser 1500 en mode Hypex FIR OUT. Modifier cette valeur ajuste le remplissage automatiquement."},
     "project-modes#fir-out-output-fir"},
    {{"Padding + taps must equal 1500 for Hypex FIR OUT mode. Changing this will adjust taps automatically.",
      "Remplissage + taps doivent totaliser 1500 en mode Hypex FIR OUT. Modifier cette valeur ajuste les taps automatiquement."},
     "project-modes#fir-out-output-fir"}};

constexpr RowsHelp fir_in_help{
    {{"Global FIR taps + padding must equal 4500 for Hypex FIR IN mode. Changing this will adjust padding automatically.",
      "Taps FIR globaux + remplissage doivent totaliser 4500 en mode Hypex FIR IN. Modifier cette valeur ajuste le remplissage automatiquement."},
     "project-modes#fir-in-input-fir"},
    {{"Padding + global FIR taps must equal 4500 for Hypex FIR IN mode. Changing this will adjust taps automatically.",
      "Remplissage + taps FIR globaux doivent totaliser 4500 en mode Hypex FIR IN. Modifier cette valeur ajuste les taps automatiquement."},
     "project-modes#fir-in-input-fir"}};

bool count_row(gui::Form& form, std::string_view label, std::size_t& count, app::ValueRange range,
               const FieldHelp& help) {
    return form.number(label, count, {.min = range.min, .max = range.max}).on_hover_help(help.text, help.anchor);
}

/// Applies each row through the function that the assistant calls too.
project::Change tap_length_rows(gui::Form& form, const Text& label, project::Project& project, app::FirOwner owner,
                                const RowsHelp& help, const RowsHelp& help_under_total) {
    const app::TapLimits limits = app::fir_tap_limits(project, owner);
    const RowsHelp& shown_help = limits.total ? help_under_total : help;
    project::Change change = project::Change::None;
    std::size_t taps = app::fir_length(project, owner).taps;
    if (count_row(form, label, taps, limits.taps(), shown_help.taps))
        change |= app::set_fir_taps(project, owner, taps);
    std::size_t padding = app::fir_length(project, owner).padding;
    if (count_row(form, export_padding_label, padding, limits.padding(), shown_help.padding))
        change |= app::set_export_padding(project, owner, padding);
    return change;
}

} // namespace

project::Change driver_tap_length_rows(gui::Form& form, project::Project& project, std::size_t index) {
    return tap_length_rows(form, filter_length_label, project, app::FirOwner::of_driver(index), driver_help,
                           fir_out_help);
}

project::Change shared_tap_length_rows(gui::Form& form, project::Project& project) {
    return tap_length_rows(form, filter_length_label, project, app::FirOwner::shared_by_drivers(), shared_help,
                           fir_out_help);
}

project::Change global_tap_length_rows(gui::Form& form, project::Project& project) {
    return tap_length_rows(form, global_taps_label, project, app::FirOwner::global(), global_help, fir_in_help);
}

} // namespace korvel::ui
