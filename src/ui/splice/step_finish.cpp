#include "acoustics/splice/application.h"
#include "acoustics/splice/prediction.h"
#include "acoustics/splice/splice_solves.h"
#include "app/editing.h"
#include "app/splice/applied_model.h"
#include "app/splice/splice_applicable.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_edits.h"
#include "app/splice/splice_state.h"
#include "base/job.h"
#include "base/language.h"
#include "engine/engine.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/splice/blend_range_readout.h"
#include "ui/splice/curve_points.h"
#include "ui/splice/finish_preview.h"
#include "ui/splice/splice_step.h"
#include "ui/splice/splice_widgets.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace korvel::ui {
namespace {

/// Tells what a finished application came to, once the commit has landed it or it was dropped: why it was dropped,
/// or that it spliced nothing. The count of spliced measurements is read from the driver each frame.
void tell_outcome(SpliceStep& step, const app::SpliceLanding& outcome) {
    if (!outcome)
        step.context.toasts.warning(
            in_both_languages([&] { return app::splice_application_dropped_text(outcome.error()); }));
    else if (outcome->spliced.value_or(0) == 0)
        step.context.toasts.warning(in_both_languages([] { return app::splice_applied_message(0).text; }));
}

void apply_buttons_row(SpliceStep& step, bool refused, bool solving) {
    app::SpliceWindowState& state = step.state();
    const bool running = state.application.running();
    const bool spliced_any = std::ranges::any_of(
        step.driver.measurements, [](const auto& measurement) { return !measurement.spliced_ir.empty(); });
    step.ui.row([&] {
        const std::string_view apply_text = step.splice.finalized
                                                ? tr("Re-apply to all measurements", "Réappliquer à toutes les mesures")
                                                : tr("Apply to all measurements", "Appliquer à toutes les mesures");
        if (gui::tinted_button(step.ui, apply_text, !refused && !solving && !running)) {
            if (auto work = app::take_splice_application(step.context.project, step.driver_index, state.cache))
                state.application.start(std::move(*work), step.context.engine.splice_applications,
                                        step.context.wake_up);
            else
                step.context.toasts.warning(work.error());
        }
        if (gui::kind_button(step.ui, gui::StatusKind::Danger,
                             tr("Remove splice from measurements", "Retirer le raccordement des mesures"),
                             spliced_any && !running)
                .disabled_tooltip(
                    running ? tr("Wait until the splice is applied", "Attendez que le raccordement soit appliqué")
                            : tr("No measurement is spliced yet", "Aucune mesure n'est encore raccordée"))) {
            // The removal is an edit of its own, reported here: the wizard's copy has nothing to store for it.
            step.context.editing.changed |=
                app::remove_nearfield_splice({step.context.project, step.context.settings}, step.driver_index).changed;
        }
    });
}

void applied_model_note_row(SpliceStep& step, bool solving) {
    const bool switch_on = step.context.settings.nearfield_boundary_elements;
    const app::DrawnModel drawn = app::drawn_model(step.splice, switch_on, solving);
    const bool off_axis =
        step.splice.geometry && acoustics::elements_off_reference_axis(step.splice, *step.splice.geometry);
    const auto note = app::applied_model_note(step.splice, drawn, off_axis);
    if (!note)
        return;
    step.ui.row([&] {
        gui::kind_label(step.ui, gui::StatusKind::Warning, note->title);
        gui::help_marker(step.ui, note->help, note->anchor);
    });
}

void show_apply_section(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    app::SpliceWindowState& state = step.state();
    titled_help_row(
        ui,
        tr("Apply the validated recipe to every polar measurement",
           "Appliquer la recette validée à toutes les mesures polaires"),
        tr("Recomputes the geometric delay, piston directivity and edge diffraction per angle (each polar "
           "angle sees a different baffle-diffraction path), then blends with that angle's own windowed "
           "far-field capture. The far-field window, predicted level/offset and transition band from the "
           "previous steps are reused. Once applied, the spliced IR replaces the raw capture everywhere in "
           "the app (response, DI, sonogram, export) for every angle that has one.",
           "Recalcule par angle le retard géométrique, la directivité du piston et la diffraction des "
           "arêtes (chaque angle polaire voit un autre chemin de diffraction du baffle), puis raccorde avec "
           "la capture en champ lointain fenêtrée de cet angle. La fenêtre du champ lointain, le niveau et "
           "le décalage prédits et la bande de transition des étapes précédentes sont repris. Une fois "
           "appliquée, la RI raccordée remplace la capture brute partout dans l'application (réponse, DI, "
           "sonogramme, export) pour chaque angle qui en a une."));

    const double fs = static_cast<double>(step.driver.init_fs);
    const bool rate_mismatch = step.driver.init_fs != 0 && check_element_sample_rates(ui, step.splice, fs);
    const bool solving = step.context.settings.nearfield_boundary_elements &&
                         acoustics::splice_solve_running(step.splice, step.splice.geometry);
    // The copy shown is the one an application takes: settled, on the enclosure as it is now. Whether it can be
    // applied is judged with the state, again only when what either reads changed.
    app::ShownSpliceState& shown = step.ui.memory<app::ShownSpliceState>("nf_applied_state");
    const app::SpliceStateLine& line = shown.line(step.context.project, step.driver_index, step.splice);
    const PhraseStatus& applicable = shown.applicable();
    // Spliced measurements that stay as they are tell the refusal themselves, and so does the sample-rate check.
    if (!applicable && !rate_mismatch && line.as != app::SplicedAs::Kept)
        status_label(ui, gui::StatusKind::Warning, tr(applicable.error()));
    apply_buttons_row(step, rate_mismatch || !applicable, solving);

    if (state.application.running())
        small_text_label(
            ui, tr("Applying the recipe to every measurement…", "Application de la recette à toutes les mesures…"));
    else if (line.as != app::SplicedAs::Raw)
        splice_state_label(ui, line);
    if (!step.splice.finalized)
        return;
    gui::kind_label(
        ui, gui::StatusKind::Info,
        tr("Recipe is finalized: newly captured polar angles are auto-spliced. \"Remove splice\" reverts to "
           "the raw captures.",
           "La recette est finalisée\u00a0: les nouveaux angles polaires capturés sont raccordés "
           "automatiquement. « Retirer le raccordement » revient aux captures brutes."));
    applied_model_note_row(step, solving);
}

/// The preview's curves, made on a thread of their own whenever one of the two responses is another buffer: the
/// transforms of two responses of seconds would hold up the frame that lands an application. A preview replaced
/// while it is being made stops and leaves nothing.
struct PreviewMemory {
    std::uint64_t raw_serial = 0;
    std::uint64_t spliced_serial = 0;
    std::size_t fs = 0;
    FinishPreviewCurves shown;
    std::shared_ptr<Job<std::optional<FinishPreviewCurves>>> making =
        std::make_shared<Job<std::optional<FinishPreviewCurves>>>();
};

/// The curves of the preview as they stand: asks for those of the responses now when they changed, and takes them
/// once they are made.
const FinishPreviewCurves& preview_curves(SpliceStep& step, const project::OffAxisMeasurement& on_axis) {
    PreviewMemory& memory = step.ui.memory<PreviewMemory>("nf_finalize_preview");
    if (memory.raw_serial != on_axis.raw_spk_ir.serial() || memory.spliced_serial != on_axis.spliced_ir.serial() ||
        memory.fs != step.driver.init_fs) {
        memory.raw_serial = on_axis.raw_spk_ir.serial();
        memory.spliced_serial = on_axis.spliced_ir.serial();
        memory.fs = step.driver.init_fs;
        *memory.making = Job<std::optional<FinishPreviewCurves>>(
            "korvel-splice-preview",
            [raw = on_axis.raw_spk_ir, spliced = on_axis.spliced_ir, fs = static_cast<double>(step.driver.init_fs)] {
                return finish_preview_curves(raw, spliced, fs);
            },
            step.context.wake_up);
    }
    if (auto made = memory.making->poll(); made && *made && **made)
        memory.shown = std::move(***made);
    return memory.shown;
}

void show_finalize_preview(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    const auto on_axis = std::ranges::find_if(step.driver.measurements, [](const auto& measurement) {
        return measurement.horizontal_angle == 0 && measurement.vertical_angle == 0;
    });
    if (on_axis == step.driver.measurements.end() || on_axis->spliced_ir.empty() || step.driver.init_fs == 0) {
        small_text_label(ui, tr("Run \"Apply to all measurements\" above to see a preview.",
                                "Lancez « Appliquer à toutes les mesures » ci-dessus pour voir un aperçu."));
        return;
    }
    const FinishPreviewCurves& curves = preview_curves(step, *on_axis);
    gui::Plot plot(ui, "nf_finalize_preview_plot",
                   {.height = 320,
                    .x = frequency_plot_axis(),
                    .y = gui::value_axis("Magnitude [dB]"),
                    .legend = gui::Legend{},
                    .readout = format_frequency_readout});
    if (curves.raw && curves.spliced) {
        plot.line(curves.raw, {.name = tr("Raw (unspliced)", "Brute (non raccordée)")});
        plot.line(curves.spliced, {.name = tr("Spliced", "Raccordée")});
    }
    plot.show();
}

} // namespace

void hand_over_step_finish(SpliceStep& step) {
    if (const std::optional<app::SpliceLanding> outcome =
            step.state().application.poll(step.context.editing.finished_splices))
        tell_outcome(step, *outcome);
}

bool draw_step_finish(SpliceStep& step) {
    if (!has_geometry_or_says_so(step.ui, step.splice))
        return false;
    show_splice_card(step.ui, std::nullopt, [&] { show_apply_section(step); });
    show_splice_card(
        step.ui, std::string_view(tr("Preview: on-axis spliced vs raw", "Aperçu\u00a0: raccordée vs brute dans l'axe")),
        [&] { show_finalize_preview(step); });
    return false;
}

} // namespace korvel::ui
