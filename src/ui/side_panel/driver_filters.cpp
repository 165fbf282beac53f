#include "ui/side_panel/driver_filters.h"

#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_fields.h"
#include "app/drivers/driver_limits.h"
#include "app/measurements/measurement_list.h"
#include "gui/gui.h"
#include "ui/filters/fields.h"
#include "ui/filters/fir_length_rows.h"
#include "ui/side_panel/driver_adjustments.h"
#include "ui/side_panel/driver_cards.h"
#include "ui/side_panel/filter_row.h"

namespace korvel::ui {
namespace {

using app::FilterWindowKind;
using project::CrossoverSide;

constexpr FilterRow low_pass_row{
    FilterWindowKind::LowPass,
    HelpTopic::FirLowPassFilter,
    {"Low Pass", "Passe-bas"},
    {"Enable or disable the low-pass filter for this driver.", "Activer ou désactiver le filtre passe-bas de ce HP."},
    {"Open low-pass filter configuration window", "Ouvrir la fenêtre de configuration du filtre passe-bas"}};

constexpr FilterRow high_pass_row{
    FilterWindowKind::HighPass,
    HelpTopic::FirHighPassFilter,
    {"High Pass", "Passe-haut"},
    {"Enable or disable the high-pass filter for this driver.", "Activer ou désactiver le filtre passe-haut de ce HP."},
    {"Open high-pass filter configuration window", "Ouvrir la fenêtre de configuration du filtre passe-haut"}};

constexpr FilterRow correction_row{
    FilterWindowKind::Correction,
    HelpTopic::FirCorrectionFilter,
    {"Correction", "Correction"},
    {"Enable or disable the FIR correction filter for this driver.",
     "Activer ou désactiver le filtre de correction FIR de ce HP."},
    {"Open correction filter configuration window", "Ouvrir la fenêtre de configuration du filtre de correction"}};

constexpr FilterRow iir_row{
    FilterWindowKind::Iir,
    HelpTopic::IirFiltering,
    {"IIR Filters", "Filtres IIR"},
    {"Enable or disable IIR filters for this driver.", "Activer ou désactiver les filtres IIR de ce HP."},
    {"Open IIR filter configuration window", "Ouvrir la fenêtre de configuration des filtres IIR"}};

void crossover_row(Panel& panel, const FilterRow& row, project::CrossoverSlot slot) {
    filter_row(panel, row, slot.driver, {.linked_with = app::linked_filter_names(panel.project, slot)});
}

void fir_filter_grid(Panel& panel, std::size_t index) {
    project::Driver& driver = panel.project.speakers[index];
    crossover_row(panel, low_pass_row, {index, CrossoverSide::Lp});
    crossover_row(panel, high_pass_row, {index, CrossoverSide::Hp});
    const char* no_ir = tr("Import an impulse response to enable FIR correction filters.",
                           "Importez une réponse impulsionnelle pour activer les filtres de correction FIR.");
    filter_row(panel, correction_row, index, {.unavailable = app::has_ir_loaded(driver) ? "" : no_ir});
}

void fir_offset_delay_row(Panel& panel, std::size_t index) {
    const app::DriverNumber& number = app::driver_number("fir_offset_delay_ms");
    const app::ValueRange range = number.window_range(panel.project);
    const gui::FieldOptions options =
        within(range, {.decimals = 2, .speed = 0.01, .unit = gui::FieldUnit::Ms, .width = setting_field_width});
    double delay_ms = number.value(panel.project.speakers[index]);
    setting_row(panel.ui, tr("FIR Offset Delay:", "Retard de décalage FIR\u00a0:"), [&] {
        if (gui::numeric_field(panel.ui, delay_ms, options)
                .on_hover_help(tr("Adjust the FIR Offset delay in milliseconds.",
                                  "Régler le retard de décalage FIR, en millisecondes."),
                               "driver-processing#fir-compensation-delay"))
            panel.changed |= number.apply(panel.project, index, range.clamp(delay_ms));
    });
}

void fir_section(Panel& panel, std::size_t index) {
    gui::Ui& ui = panel.ui;
    if (panel.project.use_indiv_taps) {
        ui.space(4);
        tap_length_form(ui, "driver_fir_len_grid",
                        [&](gui::Form& form) { panel.changed |= driver_tap_length_rows(form, panel.project, index); });
    }
    gui::caption_rule(ui, tr("FIR Filters", "Filtres FIR"));
    fir_filter_grid(panel, index);
    if (panel.settings.show_fir_manual_delay_compensation)
        fir_offset_delay_row(panel, index);
}

void fir_disabled_note(gui::Ui& ui) {
    ui.space(2);
    gui::kind_label(ui, gui::StatusKind::Warning, tr("⚠ FIR filters disabled", "⚠ Filtres FIR désactivés"),
                    {.size = 11})
        .on_hover_help(
            tr("In Hypex FIR IN mode, per-driver FIR filters are disabled. Only the global FIR and per-driver IIR filters are available.",
               "En mode Hypex FIR IN, les filtres FIR par HP sont désactivés. Seuls le FIR global et les filtres IIR par HP sont disponibles."),
            "project-modes#fir-in-input-fir");
}

} // namespace

void driver_filter_body(Panel& panel, std::size_t index) {
    project::Driver& driver = panel.project.speakers[index];
    if (app::has_driver_fir(panel.project))
        fir_section(panel, index);
    else
        fir_disabled_note(panel.ui);
    gui::caption_rule(panel.ui, iir_row.label);
    filter_row(panel, iir_row, index);
    if (app::has_ir_loaded(driver))
        driver_adjustments_panel(panel, index);
}

} // namespace korvel::ui
