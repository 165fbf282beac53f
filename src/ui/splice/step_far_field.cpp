#include "acoustics/splice/matching.h"
#include "app/splice/far_field_level.h"
#include "app/splice/spl_check.h"
#include "app/splice/splice_settling.h"
#include "app/splice/transition_blend.h"
#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/splice/blend_range_readout.h"
#include "ui/splice/curve_points.h"
#include "ui/splice/far_field_window.h"
#include "ui/splice/splice_step.h"
#include "ui/splice/splice_widgets.h"

#include <cmath>

namespace korvel::ui {
namespace {

/// Why the prediction and the far-field measurement cannot be compared.
const char* rate_mismatch_reason() {
    return tr("The near-field captures and the far-field measurement are at different sample rates.",
              "Les captures en champ proche et la mesure en champ lointain ne sont pas à la même fréquence "
              "d'échantillonnage.");
}

constexpr double short_window_ms = 3.0;
constexpr double hand_level_warning_db = 1.0;

/// What the level and blend-range cards are drawn from, worked out once a frame.
struct LevelInputs {
    const app::OnAxisCapture& capture;
    bool rate_mismatch = false;
    const dsp::ResponseCurve& prediction;
    const std::optional<dsp::ResponseCurve>& far;
    const std::optional<dsp::ResponseCurve>* aligned = nullptr; ///< Null with a mismatch or no prediction.
    std::pair<double, double> level_band;
    std::optional<std::pair<double, double>> low_band;
    std::optional<double> low_level_db;
    double tail_ms = 0.0;
    std::expected<double, std::string> expected_db;
    bool has_spl_calibration = false;

    bool short_window() const { return tail_ms > 0.0 && tail_ms < short_window_ms; }
};

void level_gain_row(SpliceStep& step, const LevelInputs& in, bool& changed) {
    project::SpliceProject& splice = step.splice;
    step.ui.row([&] {
        if (gui::numeric_field(step.ui, splice.predicted_level_gain_db,
                               {.decimals = 2,
                                .min = app::predicted_level_gain_db_range.min,
                                .max = app::predicted_level_gain_db_range.max,
                                .speed = 0.25,
                                .unit = gui::FieldUnit::Db})
                .changed) {
            splice.level_chosen_by_hand = true;
            changed = true;
        }
        const bool can_match = !in.prediction.empty() && in.far && !in.rate_mismatch;
        const char* why_not =
            in.rate_mismatch ? rate_mismatch_reason()
            : !in.far        ? tr("No far-field measurement to match yet.",
                                  "Pas encore de mesure en champ lointain à laquelle s'ajuster.")
                             : tr("No predicted response to match yet.", "Pas encore de réponse prédite à ajuster.");
        const bool clicked =
            gui::button(step.ui, tr("Match level to far-field", "Ajuster le niveau au champ lointain"),
                        {.enabled = can_match})
                .on_hover_help(tr("Shift the predicted near-field curve onto the far-field measurement across the "
                                  "valid blend range.",
                                  "Décaler la courbe prédite en champ proche sur la mesure en champ lointain dans la "
                                  "plage de raccord valide."),
                               "nearfield-splicing#predicted-response-overall-level-adjustment")
                .disabled_tooltip(why_not)
                .clicked;
        if (clicked && can_match) {
            const dsp::ResponseCurve adjusted = app::adjusted_prediction(in.prediction, splice);
            if (const auto offset =
                    acoustics::median_level_offset(adjusted, *in.far, in.level_band.first, in.level_band.second)) {
                splice.predicted_level_gain_db += *offset;
                splice.level_chosen_by_hand = true;
                changed = true;
            }
        }
    });
}

void low_frequency_level_row(SpliceStep& step, const LevelInputs& in, bool& changed) {
    if (!in.low_level_db || !in.low_band)
        return;
    project::SpliceProject& splice = step.splice;
    const double level = *in.low_level_db;
    const double by_hand_db = splice.predicted_level_gain_db - level;
    std::string text = trf("Low frequencies: {:.1} dB", "Basses fréquences\u00a0: {:.1} dB", level);
    if (splice.level_chosen_by_hand)
        text += user_format(" ({:+.1} dB)", by_hand_db);
    if (in.short_window())
        text += " ± 2 dB";
    const bool warn =
        in.short_window() || (splice.level_chosen_by_hand && std::abs(by_hand_db) > hand_level_warning_db);
    std::string hover =
        trf("The prediction and the far-field measurement through the same time window, compared "
            "between {:.0} and {:.0} Hz. The window smooths both curves the same, so the comparison "
            "holds far below where the windowed measurement alone does, and far from where a near-field "
            "capture stops following the far field. The level follows it until you set it by hand.",
            "La prédiction et la mesure en champ lointain à travers la même fenêtre temporelle, "
            "comparées entre {:.0} et {:.0} Hz. La fenêtre lisse les deux courbes de la même façon, si "
            "bien que la comparaison tient bien plus bas que la mesure fenêtrée seule, et loin de là où "
            "une capture en champ proche cesse de suivre le champ lointain. Le niveau la suit jusqu'à ce "
            "que vous le régliez à la main.",
            in.low_band->first, in.low_band->second);
    // The figure in brackets is the level set by hand, against this one.
    if (splice.level_chosen_by_hand)
        hover += "\n\n" + trf("Set by hand, the predicted level stands {:+.1} dB from this low-frequency level: the "
                              "figure in brackets.",
                              "Réglé à la main, le niveau prédit s'écarte de {:+.1} dB de ce niveau des basses "
                              "fréquences\u00a0: le chiffre entre parenthèses.",
                              by_hand_db);
    if (in.short_window())
        hover +=
            "\n\n" + trf("The window stops {:.1} ms after the direct sound. Under 3 ms, its smoothing carries what "
                         "the capture gets wrong near its ceiling down to the bass: this level holds to about 2 dB.",
                         "La fenêtre s'arrête {:.1} ms après le son direct. Sous 3 ms, son lissage reporte dans le "
                         "grave ce que la capture rend mal près de son plafond\u00a0: ce niveau tient à 2 dB près.",
                         in.tail_ms);
    constexpr std::string_view anchor = "nearfield-splicing#low-frequency-level";
    step.ui.row([&] {
        status_label(step.ui, warn ? gui::StatusKind::Warning : gui::StatusKind::Success, text)
            .on_hover_help(hover, anchor);
        if (splice.level_chosen_by_hand &&
            gui::button(step.ui, tr("Use the low-frequency level", "Utiliser le niveau des basses fréquences"))
                .on_hover_help(
                    tr("Set the level from the low frequencies, and let it follow them again.",
                       "Régler le niveau d'après les basses fréquences, et le laisser les suivre à nouveau."),
                    anchor)
                .clicked) {
            splice.predicted_level_gain_db = level;
            splice.level_chosen_by_hand = false;
            changed = true;
        }
    });
}

void expected_level_row(SpliceStep& step, const LevelInputs& in, bool& changed) {
    constexpr std::string_view anchor = "nearfield-splicing#spl-check";
    if (!in.expected_db) {
        if (in.has_spl_calibration)
            small_text_label(step.ui, tr("No SPL check", "Pas de vérification SPL"))
                .on_hover_help(in.expected_db.error(), anchor);
        return;
    }
    project::SpliceProject& splice = step.splice;
    const double expected = *in.expected_db;
    const double difference = splice.predicted_level_gain_db - expected;
    const app::LevelAgreement agreement = app::expected_level_agreement(difference);
    const gui::StatusKind kind = agreement == app::LevelAgreement::Close ? gui::StatusKind::Success
                                 : agreement == app::LevelAgreement::Off ? gui::StatusKind::Warning
                                                                         : gui::StatusKind::Danger;
    std::string hover =
        tr("What physics gives for these Sd and distances once both sides are in pascals: the "
           "near-field captures scaled to volume velocity, heard at the far-field distance, with the two "
           "calibrations and the two sweep levels. Match the level to the far field first, then "
           "compare: within 1 or 2 dB, the measurements hold together.",
           "Ce que la physique donne pour ces Sd et ces distances une fois les deux côtés en pascals\u00a0: "
           "les captures en champ proche ramenées au débit, entendues à la distance du champ lointain, "
           "avec les deux calibrations et les deux niveaux de balayage. Ajustez d'abord le niveau au champ "
           "lointain, puis comparez\u00a0: à 1 ou 2 dB près, les mesures sont cohérentes.");
    if (agreement != app::LevelAgreement::Close)
        hover +=
            "\n\n" + std::string(tr("More than 2 dB off: check each element's Sd and microphone distance, the "
                                    "far-field distance (step 3), and that no gain changed between each set of "
                                    "captures and its SPL calibration.",
                                    "Plus de 2 dB d'écart\u00a0: vérifiez le Sd et la distance micro de chaque "
                                    "élément, la distance du champ lointain (étape 3), et qu'aucun gain n'a changé "
                                    "entre chaque série de captures et son étalonnage SPL."));
    step.ui.row([&] {
        status_label(step.ui, kind,
                     trf("Expected: {:.1} dB ({:+.1} dB)", "Attendu\u00a0: {:.1} dB ({:+.1} dB)", expected, difference))
            .on_hover_help(hover, anchor);
        if (gui::button(step.ui, tr("Use the expected level", "Utiliser le niveau attendu"))
                .on_hover_help(tr("Set the level from the calibrations instead of matching the curves.",
                                  "Régler le niveau d'après les calibrations plutôt qu'en superposant les courbes."),
                               anchor)
                .clicked) {
            splice.predicted_level_gain_db = expected;
            splice.level_chosen_by_hand = true;
            changed = true;
        }
    });
}

void show_level_adjustment_section(SpliceStep& step, const LevelInputs& in, bool& changed) {
    titled_help_row(
        step.ui, tr("Predicted response overall level adjustment", "Ajustement global du niveau de la réponse prédite"),
        tr("Line the predicted near-field curve up with the far-field measurement across the valid blend range (green "
           "below). There is no absolute reference between the two sweeps - you typically change gain-chain settings "
           "between near- and far-field captures to avoid saturating the mic up close - and the Sd/distance physics "
           "already scales each element's near-field capture by up to Sd itself (tens of dB) before this control is "
           "applied, so the value needed here can be far larger than a normal trim. Until you set it, it follows the "
           "low-frequency level (below): the prediction and the measurement through the same window, at low "
           "frequency. \"Match level\" sets it from the median per-bin level difference over the valid range; nudge "
           "it by hand afterwards if the curves still cross rather than run parallel.",
           "Alignez la courbe prédite en champ proche sur la mesure en champ lointain dans la plage de raccord valide "
           "(en vert ci-dessous). Il n'y a pas de référence absolue entre les deux balayages - on change en général les "
           "réglages de gain entre les captures en champ proche et en champ lointain pour ne pas saturer le micro de "
           "près - et la physique Sd/distance ajuste déjà chaque capture en champ proche d'un facteur allant jusqu'au "
           "Sd lui-même (des dizaines de dB) avant ce réglage, si bien que la valeur nécessaire ici peut dépasser de "
           "loin une retouche ordinaire. Tant que vous ne le réglez pas, il suit le niveau des basses fréquences "
           "(ci-dessous)\u00a0: la prédiction et la mesure à travers la même fenêtre, en basse fréquence. « Ajuster le "
           "niveau » le règle d'après la médiane des écarts de niveau par point sur la plage valide\u00a0; retouchez-le "
           "ensuite à la main si les courbes se croisent au lieu d'être parallèles."));
    level_gain_row(step, in, changed);
    low_frequency_level_row(step, in, changed);
    expected_level_row(step, in, changed);
}

void show_blend_range_section(SpliceStep& step, const LevelInputs& in) {
    gui::Ui& ui = step.ui;
    app::SpliceWindowState& state = step.state();
    heading_help_row(
        ui, tr("Blend range", "Plage de raccord"),
        tr("The frequency range the near-field and far-field measurements overlap on and can be blended "
           "(near-field below its 1.5·c/(2π·a) ceiling, a = √(Sd/π), far-field above its window / reflection floor). "
           "The transition band itself is set on the next step; it will be shaded on those plots. Adjust "
           "the far-field window above and the predicted level to widen this range and line the two "
           "curves up inside it.",
           "La plage de fréquences sur laquelle les mesures en champ proche et en champ lointain se "
           "recouvrent et peuvent être raccordées (le champ proche sous son plafond 1,5·c/(2π·a), a = √(Sd/π), le champ "
           "lointain au-dessus du plancher de sa fenêtre ou de la réflexion). La bande de transition "
           "elle-même se règle à l'étape suivante\u00a0; elle sera grisée sur ces courbes. Ajustez la "
           "fenêtre du champ lointain ci-dessus et le niveau prédit pour élargir cette plage et y aligner "
           "les deux courbes."));
    const auto valid = show_blend_range_readout(ui, state.cache, step.splice, in.capture);
    ui.row([&] {
        ui.label(tr("Window the prediction:", "Fenêtrer la prédiction\u00a0:"));
        ui.enabled_if(!in.rate_mismatch, rate_mismatch_reason(), [&] {
            gui::toggle_switch(ui, state.window_prediction)
                .on_hover_help(
                    tr("Pass the prediction through the far-field window, placed where it best matches what "
                       "the window keeps of the measurement, to compare like with like: a short window "
                       "smooths a curve over about 1/(Stop − peak) and flattens the baffle step's bump. Off: "
                       "the prediction as the splice blends it. \"Match level to far-field\" gives the same "
                       "level either way.",
                       "Passer la prédiction à travers la fenêtre du champ lointain, placée là où elle "
                       "correspond le mieux à ce que la fenêtre garde de la mesure, pour comparer ce qui est "
                       "comparable\u00a0: une fenêtre courte lisse une courbe sur environ 1/(Fin − pic) et "
                       "aplatit la bosse du baffle step. Désactivé\u00a0: la prédiction telle que le "
                       "raccordement la mélange. « Ajuster le niveau au champ lointain » donne le même niveau "
                       "dans les deux cas."),
                    "nearfield-splicing#blend-range");
        });
    });

    const bool windowed = state.window_prediction && !in.rate_mismatch && in.aligned && in.aligned->has_value();
    const double gain = std::pow(10.0, step.splice.predicted_level_gain_db / 20.0);
    const std::uint64_t prediction_key = state.cache.prediction_key().value_or(0);
    const std::uint64_t far_key = state.cache.far_field_key().value_or(0);
    const auto& prediction_points = kept_points(
        ui, "nf_ff_compare_prediction",
        points_key({prediction_key, far_key, windowed ? 1u : 0u}, {gain, step.splice.nearfield_time_offset_ms}),
        [&] { return windowed ? magnitude_db_points(**in.aligned, gain) : magnitude_db_points(in.prediction, gain); });
    const auto& far_points = kept_points(ui, "nf_ff_compare_far", points_key({far_key, in.far ? 1u : 0u}), [&] {
        return in.far ? magnitude_db_points(*in.far) : std::vector<gui::PlotPoint>{};
    });

    gui::Plot plot(ui, "nf_ff_compare_plot",
                   {.height = 340,
                    .x = frequency_plot_axis(),
                    .y = gui::value_axis("Magnitude [dB]"),
                    .legend = gui::Legend{},
                    .readout = format_frequency_readout});
    if (valid)
        plot.band({std::log10(std::max(valid->first, 1.0)), std::log10(std::max(valid->second, 1.0))},
                  {.name = tr("Valid blend range", "Plage de raccord valide"),
                   .fill = gui::Color::rgba(120, 200, 120, 28),
                   .border = gui::Color::rgba(120, 200, 120, 150)});
    plot.line(prediction_points, {.name = windowed ? tr("Predicted (windowed)", "Prédite (fenêtrée)")
                                                   : tr("Predicted (near-field)", "Prédite (champ proche)")});
    plot.line(far_points, {.name = tr("Far-field (windowed)", "Champ lointain (fenêtré)")});
    plot.show();
}

} // namespace

bool draw_step_far_field(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    project::SpliceProject& splice = step.splice;
    app::SpliceWindowState& state = step.state();
    const std::optional<FarFieldStepStart> start = far_field_step_start(ui, splice, step.driver);
    if (!start)
        return false;
    const auto& [capture, rate_mismatch] = *start;
    const project::OffAxisMeasurement& on_axis = step.driver.measurements.front();
    const app::FarFieldLevel far_level{.spl_calibration = step.driver.spl_calibration,
                                       .mic_calibration = step.driver.mic_calibration_full,
                                       .captured_here = on_axis.ir_captured_via_software,
                                       .level_offset_db = step.driver.level_offset_db,
                                       .sweep_level_db = on_axis.sweep_level_db};
    app::refresh_first_reflection(state.first_reflection, step.context.project, step.driver_index);

    bool changed = false;
    show_splice_card(ui, std::nullopt, [&] {
        titled_help_row(ui, tr("Far-field on-axis time window", "Fenêtre temporelle du champ lointain dans l'axe"),
                        tr("Simple window on the raw far-field capture, bypassing the driver's own configured "
                           "windowing - bounded by the room's first reflection, not by the driver's usual settings.",
                           "Fenêtre simple sur la capture brute en champ lointain, indépendante du fenêtrage configuré "
                           "pour le haut-parleur - limitée par la première réflexion de la pièce, et non par les "
                           "réglages habituels du haut-parleur."));
        changed |= show_far_field_window_grid(
            ui, splice,
            {.capture = capture,
             .finding = state.first_reflection.searched() ? &state.first_reflection.finding : nullptr,
             .edited = state.far_field_window_edited,
             .now = step.context.clock.now()});
    });

    const auto [far_capture, prediction, far] = compared_curves(state.cache, splice, capture);
    const double sweep_start = app::SettlingDriver::of(step.driver).sweep_start_hz;
    LevelInputs in{.capture = capture,
                   .rate_mismatch = rate_mismatch,
                   .prediction = prediction,
                   .far = far,
                   .level_band = app::level_match_band(
                       splice, state.cache.blend_range_limits(splice, far_capture, capture.peak_ms)),
                   .low_band = acoustics::low_frequency_level_band(splice, sweep_start),
                   .tail_ms = app::far_field_window_tail_ms(splice, capture.peak_ms),
                   .expected_db = app::splice_spl_calibration_check(splice, far_level),
                   .has_spl_calibration = step.driver.spl_calibration || splice.spl_calibration};
    if (!rate_mismatch && !prediction.empty()) {
        in.aligned = &state.cache.aligned_prediction(splice, far_capture);
        in.low_level_db = app::low_frequency_level_db(state.cache, splice, capture, sweep_start);
    }

    show_splice_card(ui, std::nullopt, [&] { show_level_adjustment_section(step, in, changed); });
    show_splice_card(ui, std::nullopt, [&] { show_blend_range_section(step, in); });
    return changed;
}

} // namespace korvel::ui
