#include "ui/filters/correction_window.h"

#include "app/filters/fir_fields.h"
#include "engine/engine.h"
#include "project/settings/settings.h"
#include "ui/filters/calculation_order_row.h"
#include "ui/filters/fir_length_rows.h"

#include <utility>

namespace korvel::ui {
namespace {

constexpr Text fir_delay_label{"FIR compensation delay:", "Retard de compensation FIR\u00a0:"};
constexpr Text global_fir_labels[] = {global_taps_label, export_padding_label, fir_delay_label};

/// The card of one of the two stages.
struct StageSection {
    std::string_view name; ///< The same in both languages.
    bool dsp::COR::*enabled;
    HelpTopic topic;
    Text switch_help;
    decltype(&correction_phase_rows) rows;
};

constexpr StageSection magnitude_section{
    "Magnitude",
    &dsp::COR::mag_enabled,
    HelpTopic::EnableMagnitudeCorrection,
    {"Enable/disable magnitude correction.", "Activer/désactiver la correction de magnitude."},
    correction_magnitude_rows};

constexpr StageSection phase_section{"Phase",
                                     &dsp::COR::phase_enabled,
                                     HelpTopic::EnablePhaseCorrection,
                                     {"Enable/disable phase-only correction (magnitude unity).",
                                      "Activer/désactiver la correction de phase seule (magnitude unitaire)."},
                                     correction_phase_rows};

CorrectionPanelContext correction_panel_context(const project::Project& project, const engine::Engine& engine,
                                                app::FilterSubject subject) {
    const auto design = app::phase_correction_design(project, engine, subject);
    return {.help = {.system = !subject.driver},
            .phase_guard = design ? design->phase.status : std::nullopt,
            .nyquist_hz = project.sample_rate() / 2.0,
            .fir_taps = app::fir_taps(project, subject),
            .legacy_tuning = project.legacy_fir_correction_tuning};
}

void stage_card(gui::Ui& ui, const StageSection& section, dsp::COR& cor, const CorrectionPanelContext& context,
                float label_width, CorrectionEdit& edit) {
    bool& enabled = cor.*section.enabled;
    ui.titled_card([&] {
        ui.row([&] {
            gui::with_themed_style(ui, section.name);
            ui.row_from_right([&] {
                edit.changed |= project::filters_if(
                    context.help(gui::toggle_switch(ui, enabled, section.name), section.topic, section.switch_help));
            });
        });
        ui.space(2);
        ui.enabled_if(enabled, [&] {
            aligned_form(ui, "rows", label_width, [&](gui::Form& form) { section.rows(ui, form, cor, context, edit); });
        });
    });
}

/// The order of the stages, then their cards in that order.
CorrectionEdit correction_parameters_panel(gui::Ui& ui, dsp::COR& cor, const CorrectionPanelContext& context,
                                           float label_width) {
    CorrectionEdit edit{.changed = project::filters_if(calculation_order_row(ui, cor, context.help))};
    const StageSection* sections[] = {&magnitude_section, &phase_section};
    if (dsp::stage_runs_before(cor.effective_calculation_order(), dsp::Stage::Phase, dsp::Stage::Magnitude))
        std::swap(sections[0], sections[1]);
    for (const StageSection* section : sections)
        ui.with_id(section->name, [&] { stage_card(ui, *section, cor, context, label_width, edit); });
    return edit;
}

/// The global FIR's offset delay, within the window's range, through the function that the assistant calls too.
project::Change fir_delay_row(gui::Form& form, project::Project& project) {
    const app::FirNumber& number = app::fir_number(app::global_fir_numbers(), "fir_offset_delay_ms");
    const app::ValueRange range = number.window_range(project);
    double delay_ms = number.value(project);
    const gui::Response field =
        form.number(fir_delay_label, delay_ms, within(range, {.speed = 0.1, .unit = gui::FieldUnit::Ms}));
    const project::Change changed =
        field.changed ? number.apply(project, range.clamp(delay_ms)) : project::Change::None;
    field.on_hover_help(
        tr("Fine-tune FIR alignment when ringing permits.\nDo NOT use as primary timing tool - use driver time delays instead.",
           "Affine l'alignement du FIR quand les oscillations le permettent.\nNe PAS utiliser comme outil principal de synchronisation\u00a0: utilisez plutôt les retards des haut-parleurs."),
        "system-processing#fir-compensation-delay");
    return changed;
}

/// The length, the final window and the delay of the global FIR.
project::Change global_fir_card(gui::Ui& ui, project::Project& project, const project::Settings& settings,
                                float label_width) {
    project::Change changed;
    ui.titled_card([&] {
        aligned_form(ui, "global_fir_taps_grid", label_width, [&](gui::Form& form) {
            changed |= global_tap_length_rows(form, project);
            changed |= final_window_beta_field(form, project, app::FilterSubject::global());
            if (settings.show_fir_manual_delay_compensation)
                changed |= fir_delay_row(form, project);
        });
        ui.gap();
        changed |= project::filters_if(
            gui::labelled_toggle(ui, project.global_cor.compensate_plot_delay,
                                 tr("Compensate FIR delay on graphs", "Compenser le retard FIR sur les graphes"))
                .on_hover_help(
                    tr("Shift impulse response left to compensate for FIR\ndelay in plots and calculations.",
                       "Décaler la réponse impulsionnelle vers la gauche pour compenser\nle retard du FIR dans les graphes et les calculs."),
                    "system-processing#compensate-fir-delay-on-graphs"));
    });
    return changed;
}

CorrectionEdit global_correction_body(gui::Ui& ui, project::Project& project, const project::Settings& settings,
                                      const engine::Engine& engine) {
    const float label_width = correction_label_width(ui, global_fir_labels);
    gui::ui_section_heading(ui, tr("Global Correction Filter Parameters", "Paramètres du filtre de correction global"));
    const project::Change fir_changed = global_fir_card(ui, project, settings, label_width);
    gui::ui_heading_label(ui, tr("Global Correction Parameters", "Paramètres de la correction globale"));
    CorrectionEdit edit = correction_parameters_panel(
        ui, project.global_cor, correction_panel_context(project, engine, app::FilterSubject::global()), label_width);
    edit.changed |= fir_changed;
    return edit;
}

CorrectionEdit driver_correction_body(gui::Ui& ui, project::Project& project, const engine::Engine& engine,
                                      app::FilterSubject subject) {
    const app::FilterChain chain = app::filter_chain(project, subject);
    const float label_width = correction_label_width(ui, {});
    filter_heading(ui, tr("Correction Filter Parameters", "Paramètres de la correction"), driver_tag(project, subject));
    CorrectionEdit edit =
        correction_parameters_panel(ui, chain.cor, correction_panel_context(project, engine, subject), label_width);
    ui.titled_card([&] {
        aligned_form(ui, "final_window", label_width,
                     [&](gui::Form& form) { edit.changed |= final_window_beta_field(form, project, subject); });
    });
    return edit;
}

} // namespace

CorrectionEdit fir_correction_window_body(gui::Ui& ui, project::Project& project, const project::Settings& settings,
                                          const engine::Engine& engine, app::FilterSubject subject) {
    return subject.driver ? driver_correction_body(ui, project, engine, subject)
                          : global_correction_body(ui, project, settings, engine);
}

} // namespace korvel::ui
