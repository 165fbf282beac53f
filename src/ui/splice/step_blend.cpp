#include "acoustics/splice/far_field.h"
#include "acoustics/splice/matching.h"
#include "app/splice/far_field_level.h"
#include "app/splice/transition_blend.h"
#include "base/language.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/fields/ordered_ends.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/splice/blend_range_readout.h"
#include "ui/splice/curve_points.h"
#include "ui/splice/splice_step.h"
#include "ui/splice/splice_widgets.h"

#include <cmath>

namespace korvel::ui {
namespace {

constexpr double matched_warning_ms = 0.05;
constexpr std::string_view offset_anchor = "nearfield-splicing#near-field-time-offset";
constexpr std::string_view plots_anchor = "nearfield-splicing#magnitude-and-phase-plots";

/// The curves that both plots draw, made again only when what they come from changes.
struct BlendCurves {
    std::optional<std::uint64_t> key;
    dsp::ResponseCurve shown; ///< The prediction as shown: adjusted, windowed on request.
    dsp::ResponseCurve blended;
    gui::PlotCurveRef shown_db, far_db, blended_db;
    gui::PlotCurveRef shown_phase, far_phase, blended_phase;
    bool windowed = false;
};

bool show_transition_band_grid(gui::Ui& ui, app::SpliceCache& cache, project::SpliceProject& splice,
                               const app::OnAxisCapture& capture, std::optional<std::pair<double, double>>& valid) {
    bool changed = false;
    heading_help_row(
        ui, tr("Transition band", "Bande de transition"),
        tr("Where the blend hands over from the near-field prediction to the windowed far-field "
           "measurement (raised-cosine crossfade in log frequency). Keep it inside the shaded valid range "
           "- blend as low as the far-field data allows, and keep it narrow so any residual level / phase "
           "mismatch stays confined.",
           "Là où le raccord passe de la prédiction en champ proche à la mesure en champ lointain fenêtrée "
           "(fondu en cosinus surélevé en fréquence logarithmique). Gardez-la dans la plage valide grisée "
           "- raccordez aussi bas que les données en champ lointain le permettent, et gardez-la étroite "
           "pour que tout écart résiduel de niveau ou de phase reste confiné."));
    valid = show_blend_range_readout(ui, cache, splice, capture);
    ui.row([&] {
        changed |= gui::toggle_switch(ui, splice.blend_range_unlocked).changed;
        ui.label(tr("Unlock the full 5–1000 Hz range", "Déverrouiller toute la plage 5–1000 Hz"));
        gui::help_marker(
            ui,
            tr("Unlocking lets the transition band run past the range where both sources are trustworthy:\n\n"
               "- Below the far-field floor, the gated far-field measurement carries a room reflection or is shorter "
               "than one period - its low end is unreliable, so the blend crosses over into bad data.\n"
               "- Above the near-field ceiling (1.5·c / (2π·a), a = √(Sd/π)), the near-field pressure no longer tracks what a far "
               "microphone would measure (evanescent field, directivity), so the near-field data you blend in doesn't "
               "match the real radiated response.\n\n"
               "Expect level and phase errors in and around the transition, growing the further you push past the "
               "shaded valid range. Use it only when the valid band is too narrow (or empty) to work with and a rough "
               "splice beats none, or when you know the far-field measurement is cleaner than the window-length limit "
               "assumes (e.g. measured outdoors).",
               "Le déverrouillage laisse la bande de transition dépasser la plage où les deux sources sont fiables\u00a0:"
               "\n\n- Sous le plancher du champ lointain, la mesure fenêtrée contient une réflexion de la pièce ou est "
               "plus courte qu'une période - son bas est peu fiable, et le raccord passe dans des données fausses.\n"
               "- Au-dessus du plafond du champ proche (1,5·c / (2π·a), a = √(Sd/π)), la pression en champ proche ne suit plus ce "
               "qu'un micro éloigné mesurerait (champ évanescent, directivité), et les données en champ proche "
               "mélangées ne correspondent plus à la réponse rayonnée réelle.\n\n"
               "Attendez-vous à des erreurs de niveau et de phase dans la transition et autour, d'autant plus grandes "
               "que vous dépassez la plage valide grisée. Ne l'utilisez que si la bande valide est trop étroite (ou "
               "vide) pour travailler et qu'un raccord approximatif vaut mieux qu'aucun, ou si vous savez la mesure en "
               "champ lointain plus propre que ne le suppose la limite de longueur de fenêtre (mesure en extérieur, "
               "par exemple)."),
            "nearfield-splicing#unlocking-the-range");
    });
    // The copy shown is settled, its band within these bounds already.
    const app::OrderedEnds band = app::transition_band_ends(splice, valid);
    ui.form_grid("nf_transition_band_grid", [&](gui::Form& form) {
        changed |= ordered_end_rows(ui, form, band, splice.transition_start_hz, splice.transition_stop_hz,
                                    {tr("Start:", "Début\u00a0:"), tr("Stop:", "Fin\u00a0:")},
                                    {.speed = 1.0, .unit = gui::FieldUnit::Hz});
    });
    return changed;
}

void show_time_offset_group(gui::Ui& ui, project::SpliceProject& splice, std::optional<double> matched, bool& changed) {
    label_help_row(
        ui, tr("Near-field time offset", "Décalage temporel du champ proche"),
        tr("The time between the near-field captures and the far-field measurement that the geometry does "
           "not give: the prediction holds each element's delay to the microphone less the reference "
           "point's, so the offset is the reference point's time of flight to the microphone (2.92 ms at 1 "
           "m), plus whatever lies between the two sets of captures' time references. Until you set it, it "
           "follows the matched offset.",
           "Le temps entre les captures en champ proche et la mesure en champ lointain que la géométrie ne "
           "donne pas\u00a0: la prédiction garde le retard de chaque élément au micro moins celui du point de "
           "référence, si bien que le décalage est le temps de vol du point de référence au micro (2,92 ms à "
           "1 m), plus ce qui sépare les références de temps des deux séries de captures. Tant que vous ne "
           "le réglez pas, il suit le décalage ajusté."),
        offset_anchor);
    ui.row([&] {
        if (gui::numeric_field(ui, splice.nearfield_time_offset_ms,
                               {.decimals = 3, .min = -50.0, .max = 50.0, .speed = 0.01, .unit = gui::FieldUnit::Ms})
                .changed) {
            splice.offset_chosen_by_hand = true;
            changed = true;
        }
        if (gui::button(ui, tr("Match phase", "Ajuster la phase"), {.enabled = matched.has_value()})
                .on_hover_help(
                    tr("Set the offset that brings the prediction onto the far-field measurement, and let "
                       "it follow it again: first where the prediction best matches what the window keeps "
                       "of the measurement, over the whole band (no ambiguity of a period), then turned so "
                       "that the two phases cross in the middle of the transition band, both through the "
                       "window.",
                       "Régler le décalage qui amène la prédiction sur la mesure en champ lointain, et le "
                       "laisser le suivre à nouveau\u00a0: d'abord là où la prédiction correspond le mieux à "
                       "ce que la fenêtre garde de la mesure, sur toute la bande (sans ambiguïté d'une "
                       "période), puis tourné pour que les deux phases se croisent au milieu de la bande de "
                       "transition, toutes deux à travers la fenêtre."),
                    offset_anchor)
                .clicked &&
            matched) {
            splice.nearfield_time_offset_ms = *matched;
            splice.offset_chosen_by_hand = false;
            changed = true;
        }
    });
    if (splice.offset_chosen_by_hand && matched) {
        const double off = splice.nearfield_time_offset_ms - *matched;
        status_label(ui, std::abs(off) > matched_warning_ms ? gui::StatusKind::Warning : gui::StatusKind::Success,
                     trf("Matched: {:.3} ms ({:+.3} ms)", "Ajusté\u00a0: {:.3} ms ({:+.3} ms)", *matched, off))
            .on_hover_help(tr("The offset \"Match phase\" gives. Set by hand, the offset no longer follows it.",
                              "Le décalage que donne « Ajuster la phase ». Réglé à la main, le décalage ne le suit "
                              "plus."),
                           offset_anchor);
    }
}

void fill_blend_curves(BlendCurves& curves, const project::SpliceProject& splice, const dsp::ResponseCurve& prediction,
                       const dsp::ResponseCurve& far, double fs, bool window_prediction, bool unwrapped) {
    const double s = splice.transition_start_hz;
    const double e = splice.transition_stop_hz;
    const dsp::ResponseCurve adjusted = app::adjusted_prediction(prediction, splice);
    curves.windowed = false;
    curves.shown = adjusted;
    if (window_prediction)
        if (auto windowed = acoustics::windowed_prediction_response(adjusted, fs, splice.far_field_window_start_ms,
                                                                    splice.far_field_window_stop_ms)) {
            curves.shown = std::move(*windowed);
            curves.windowed = true;
        }
    curves.blended = acoustics::blend_responses(adjusted, far, s, e);
    curves.shown_db = plot_curve(magnitude_db_points(curves.shown));
    curves.far_db = plot_curve(magnitude_db_points(far));
    curves.blended_db = plot_curve(magnitude_db_points(curves.blended));

    const app::BlendPhases phases = app::blend_phases(far, curves.shown, curves.blended, s, e);
    curves.shown_phase = plot_curve(phase_degree_points(phases.shown, unwrapped));
    curves.far_phase = plot_curve(phase_degree_points(phases.far, unwrapped));
    curves.blended_phase = plot_curve(phase_degree_points(phases.blended, unwrapped));
}

void add_spans(gui::Plot& plot, const project::SpliceProject& splice, std::optional<std::pair<double, double>> valid) {
    if (valid)
        plot.band({std::log10(std::max(valid->first, 1.0)), std::log10(std::max(valid->second, 1.0))},
                  {.name = tr("Valid blend range", "Plage de raccord valide"),
                   .fill = gui::Color::rgba(120, 200, 120, 28),
                   .border = gui::Color::rgba(120, 200, 120, 150)});
    plot.band(
        {std::log10(std::max(splice.transition_start_hz, 1.0)), std::log10(std::max(splice.transition_stop_hz, 1.0))},
        {.name = tr("Transition band", "Bande de transition"), .fill = gui::Color::rgba(100, 160, 220, 40)});
}

void draw_blend_plots(SpliceStep& step, const BlendCurves& curves, std::optional<std::pair<double, double>> valid) {
    gui::Ui& ui = step.ui;
    app::SpliceWindowState& state = step.state();
    const std::string shown_name =
        curves.windowed ? std::string(tr("Predicted (through the window)", "Prédite (à travers la fenêtre)"))
                        : std::string(tr("Predicted (near-field)", "Prédite (champ proche)"));
    const gui::Color gold = gui::Color::rgb(230, 200, 60);

    gui::themed_card(ui, [&] {
        ui.row([&] {
            ui.label(tr("Magnitude", "Magnitude"));
            ui.label(tr("Window the prediction:", "Fenêtrer la prédiction\u00a0:"));
            gui::toggle_switch(ui, state.window_prediction);
            gui::help_marker(
                ui,
                tr("Pass the prediction through the far-field window where its time offset puts it, as "
                   "the measurement is, to compare the two like with like down to the bass: an offset a "
                   "period off shows there as the phases parting below the transition band. The blend, "
                   "which is not windowed, is hidden meanwhile. Off: the prediction as the splice blends "
                   "it, and the blend.",
                   "Passer la prédiction à travers la fenêtre du champ lointain là où son décalage "
                   "temporel la place, comme la mesure, pour comparer les deux jusque dans le grave\u00a0: "
                   "un décalage d'une période s'y voit aux phases qui se séparent sous la bande de "
                   "transition. Le raccord, qui n'est pas fenêtré, est masqué pendant ce temps. "
                   "Désactivé\u00a0: la prédiction telle que le raccordement la mélange, et le raccord."),
                plots_anchor);
        });
        gui::Plot plot(ui, "nf_blend_mag_plot",
                       {.height = 320,
                        .x = frequency_plot_axis(),
                        .y = gui::value_axis("Magnitude [dB]"),
                        .legend = gui::Legend{},
                        .readout = format_frequency_readout});
        add_spans(plot, step.splice, valid);
        plot.line(curves.shown_db, {.name = shown_name});
        plot.line(curves.far_db, {.name = tr("Far-field (windowed)", "Champ lointain (fenêtré)")});
        if (!state.window_prediction)
            plot.line(curves.blended_db, {.name = tr("Blended", "Raccordée"), .color = gold, .width = 2.0f});
        plot.show();
    });

    gui::themed_card(ui, [&] {
        ui.row([&] {
            label_help_row(ui, tr("Phase (common linear delay removed)", "Phase (retard linéaire commun retiré)"),
                           tr("A shared linear-phase slope (bulk delay) is subtracted from all three curves, and "
                              "Predicted / Blended are shifted by a whole turn if needed to overlay Far-field, so the "
                              "residual phase alignment in the transition band is visible. Tune \"near-field time "
                              "offset\" above until Predicted and Far-field overlap across the shaded band.",
                              "Une pente de phase linéaire commune (retard global) est retirée des trois courbes, et "
                              "Prédite / Raccordée sont décalées d'un tour entier si besoin pour se superposer au "
                              "champ lointain, afin de rendre visible l'alignement de phase résiduel dans la bande de "
                              "transition. Réglez « décalage temporel du champ proche » ci-dessus jusqu'à ce que "
                              "Prédite et Champ lointain se superposent sur la bande grisée."),
                           plots_anchor);
            gui::toggle_switch(ui, state.unwrapped_phase).on_hover_help(tr("Unwrapped phase", "Phase déroulée"), {});
            ui.label(tr("unwrapped", "déroulée"));
        });
        gui::Plot plot(ui, "nf_blend_phase_plot",
                       {.height = 280,
                        .x = frequency_plot_axis(),
                        .y = gui::value_axis("Phase [°]"),
                        .legend = gui::Legend{},
                        .readout = format_phase_readout});
        add_spans(plot, step.splice, valid);
        plot.line(curves.shown_phase, {.name = shown_name});
        plot.line(curves.far_phase, {.name = tr("Far-field (windowed)", "Champ lointain (fenêtré)")});
        if (!state.window_prediction)
            plot.line(curves.blended_phase, {.name = tr("Blended", "Raccordée"), .color = gold, .width = 2.0f});
        plot.show();
    });
}

} // namespace

bool draw_step_blend(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    project::SpliceProject& splice = step.splice;
    app::SpliceWindowState& state = step.state();
    const std::optional<FarFieldStepStart> start = far_field_step_start(ui, splice, step.driver);
    if (!start)
        return false;
    const auto& [capture, rate_mismatch] = *start;
    bool changed = false;
    std::optional<std::pair<double, double>> valid;
    gui::themed_card(ui, [&] { changed |= show_transition_band_grid(ui, state.cache, splice, capture, valid); });

    const auto [far_capture, prediction, far] = compared_curves(state.cache, splice, capture);
    const std::optional<std::uint64_t> prediction_key = state.cache.prediction_key();
    const std::optional<std::uint64_t> far_key = state.cache.far_field_key();

    const std::optional<double> matched =
        rate_mismatch ? std::nullopt : state.cache.matched_offset(splice, far_capture);
    gui::themed_card(ui, [&] { show_time_offset_group(ui, splice, matched, changed); });

    if (!far) {
        small_text_label(ui, tr("Window the far-field measurement first (previous step).",
                                "Fenêtrez d'abord la mesure en champ lointain (étape précédente)."));
        return changed;
    }
    if (prediction.empty()) {
        small_text_label(ui, tr("Position and capture at least one near-field element first.",
                                "Positionnez et capturez d'abord au moins un élément en champ proche."));
        return changed;
    }
    if (rate_mismatch)
        return changed;

    BlendCurves& curves = ui.memory<BlendCurves>("nf_blend_curves");
    const std::uint64_t key = points_key(
        {*prediction_key, *far_key, state.window_prediction ? 1u : 0u, state.unwrapped_phase ? 1u : 0u},
        {splice.transition_start_hz, splice.transition_stop_hz, splice.predicted_level_gain_db,
         splice.nearfield_time_offset_ms, splice.far_field_window_start_ms, splice.far_field_window_stop_ms});
    if (curves.key != key) {
        fill_blend_curves(curves, splice, prediction, *far, capture.fs, state.window_prediction, state.unwrapped_phase);
        curves.key = key;
    }
    draw_blend_plots(step, curves, valid);
    return changed;
}

} // namespace korvel::ui
