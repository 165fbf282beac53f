#include "ui/filters/correction_rows.h"

#include "app/filters/correction_fields.h"

#include <cmath>
#include <vector>

namespace korvel::ui {
namespace {

namespace label {
constexpr Text reference{"Reference (Magnitude)", "Référence (magnitude)"};
constexpr Text target{"Target:", "Cible\u00a0:"};
constexpr Text resolution{"Resolution (Magnitude)", "Résolution (magnitude)"};
constexpr Text max_attenuation{"Max. Attenuation (dB)", "Atténuation max. (dB)"};
constexpr Text strength{"Strength:", "Force\u00a0:"};
constexpr Text gain{"Correction Gain (dB)", "Gain de correction (dB)"};
constexpr Text kaiser_beta{"Kaiser β", "Kaiser β"};
constexpr Text taps{"Taps", "Taps"};
constexpr Text frequency_range{"Frequency Range", "Plage de fréquences"};
constexpr Text phase_target{"Target (Phase)", "Cible (phase)"};
constexpr Text phase_resolution{"Resolution (Phase)", "Résolution (phase)"};
constexpr Text intensity{"Intensity", "Intensité"};
constexpr Text phase_offset{"Phase Offset", "Décalage de phase"};
constexpr Text phase_kaiser_beta{"Kaiser β (Phase)", "Kaiser β (phase)"};
constexpr Text phase_taps{"Taps (Phase)", "Taps (phase)"};
constexpr Text guard_tolerance{"Guard Tolerance", "Tolérance de la garde"};

constexpr Text all[] = {
    reference,   target,       resolution,        max_attenuation, strength,        gain,
    kaiser_beta, taps,         frequency_range,   causality_label, phase_target,    phase_resolution,
    intensity,   phase_offset, phase_kaiser_beta, phase_taps,      guard_tolerance, final_window_label};
} // namespace label

constexpr gui::Option<bool> phase_targets[] = {{false, {"The system's", "Du système"}},
                                               {true, {"Its own", "La sienne"}}};

/// A number of the correction, drawn by `draw` within the window's range and applied through the function that the
/// assistant calls too.
template <class Draw>
gui::Response correction_number(dsp::COR& cor, double nyquist_hz, std::string_view key, Draw draw) {
    const app::CorrectionNumber& number = app::correction_number(key);
    const app::ValueRange range = number.window_range(cor, nyquist_hz);
    double value = number.value(cor);
    const gui::Response response = draw(value, range);
    if (response.changed)
        number.apply(cor, range.clamp(value));
    return response;
}

gui::Response number_row(gui::Form& form, dsp::COR& cor, const CorrectionPanelContext& context, std::string_view key,
                         const Text& text, const gui::FieldOptions& options) {
    return correction_number(cor, context.nyquist_hz, key, [&](double& value, app::ValueRange range) {
        return form.number(text, value, within(range, options));
    });
}

gui::Response percent_row(gui::Form& form, dsp::COR& cor, const CorrectionPanelContext& context, std::string_view key,
                          const Text& text) {
    return number_row(form, cor, context, key, text,
                      {.decimals = 0, .slider_step = 1, .unit = gui::FieldUnit::Percent, .width = gui::unbounded});
}

bool kaiser_beta_row(gui::Form& form, dsp::COR& cor, const CorrectionPanelContext& context, std::string_view key,
                     const Text& text, HelpTopic topic) {
    return context.help(number_row(form, cor, context, key, text, {.decimals = 1, .speed = 0.5}), topic,
                        tr("Adjust the Kaiser β parameter for filter windowing.",
                           "Règle le paramètre β de Kaiser du fenêtrage du filtre."));
}

/// The width of each of two controls that share the place of one.
float half_field_width(gui::Ui& ui) {
    return (ui.style().field_width - ui.style().item_spacing.x) / 2;
}

struct BandHelp {
    Help help;
    HelpTopic topic;
    std::string start;
    std::string end;
};

bool frequency_range_pair(gui::Ui& ui, gui::Form& form, dsp::COR& cor, app::CorrectionBand band,
                          const CorrectionPanelContext& context, const BandHelp& band_help) {
    // Each edge limits the other, so a number counts only once it is typed in full.
    const auto edge = [&](const app::CorrectionNumber& number, double speed) {
        return correction_number(cor, context.nyquist_hz, number.key, [&](double& hz, app::ValueRange range) {
            return gui::numeric_field(ui, hz,
                                      within(range, {.speed = speed,
                                                     .disable_default_switch = true,
                                                     .unit = gui::FieldUnit::Hz,
                                                     .width = half_field_width(ui)}));
        });
    };
    const app::BandEdges edges = app::band_edges(band);
    bool changed = false;
    form.row(label::frequency_range, [&] {
        changed |= band_help.help(edge(edges.start, 1), band_help.topic, band_help.start);
        changed |= band_help.help(edge(edges.end, 10), band_help.topic, band_help.end);
    });
    if (changed)
        app::keep_band_open(cor, band, context.nyquist_hz);
    return changed;
}

bool strength_rows(gui::Form& form, dsp::COR& cor, const CorrectionPanelContext& context) {
    const Help help = context.help;
    bool changed =
        context.legacy_tuning
            ? help(number_row(form, cor, context, "max_attenuation_db", label::max_attenuation,
                              {.decimals = 2, .speed = 0.1}),
                   HelpTopic::UseLegacyFirCorrectionTuning,
                   tr("Set the maximum attenuation for the correction filter.",
                      "Règle l'atténuation maximale du filtre de correction."))
            : help(
                  percent_row(form, cor, context, "strength_percent", label::strength), HelpTopic::Strength,
                  tr("How far to correct: 0% leaves the response untouched, 100% collapses it onto the target within the frequency range.",
                     "Jusqu'où corriger\u00a0: 0\u00a0% laisse la réponse intacte, 100\u00a0% la ramène sur la cible dans la plage de fréquences."));
    changed |= help(number_row(form, cor, context, "gain_db", label::gain, {.decimals = 2, .speed = 0.1}),
                    HelpTopic::CorrectionGain,
                    context.legacy_tuning
                        ? tr("Set the gain for the correction filter.", "Règle le gain du filtre de correction.")
                        : tr("Broadband gain added on top of the Strength correction.",
                             "Gain large bande ajouté à la correction réglée par la force."));
    return changed;
}

void phase_target_choice(gui::Ui& ui, gui::Form& form, dsp::COR& cor, Help help, CorrectionEdit& edit) {
    form.row(label::phase_target, [&] {
        const char* configure = tr("Configure", "Configurer");
        const float button_width = ui.text_size(configure).x + 2 * ui.style().button_padding.x;
        const float choice_width = ui.style().field_width - ui.style().item_spacing.x - button_width;
        edit.changed |= project::filters_if(
            gui::choice(ui, "phase_target", cor.phase_target_own, phase_targets, {.width = choice_width})
                .tooltip(tr(
                    "The phase this correction brings its response to: the system's phase target, which every correction follows unless decoupled, or its own (a driver decoupled from the others, an active cardioid's). Flat: linear phase, as without a target.",
                    "La phase vers laquelle cette correction amène sa réponse\u00a0: la cible de phase du système, que suit toute correction non découplée, ou la sienne (un haut-parleur découplé des autres, celui d'une cardioïde active). Plate\u00a0: phase linéaire, comme sans cible.")));
        edit.configure_phase_target |= help(ui.button(configure), HelpTopic::PhaseTargets,
                                            tr("Configure the phase target this correction follows",
                                               "Configurer la cible de phase que suit cette correction"));
    });
}

BandHelp phase_band_help(const dsp::COR& cor, const CorrectionPanelContext& context) {
    const std::optional<std::string> message =
        app::phase_guard_message(context.phase_guard, cor.phase_mag_threshold_db);
    const std::string guard = message ? "\n\n" + *message : "";
    return {
        context.help, HelpTopic::FrequencyRangePhase,
        tr("Minimum frequency where phase correction starts.",
           "Fréquence minimale, où commence la correction de phase.") +
            guard,
        tr("Maximum frequency where phase correction ends.", "Fréquence maximale, où finit la correction de phase.") +
            guard};
}

} // namespace

void correction_magnitude_rows(gui::Ui& ui, gui::Form& form, dsp::COR& cor, const CorrectionPanelContext& context,
                               CorrectionEdit& edit) {
    const Help help = context.help;
    form.label(label::reference);
    edit.changed |= project::filters_if(reference_choice(ui, cor, help, HelpTopic::ReferenceMagnitude));

    form.label(label::target);
    edit.configure_magnitude_target |= configure_target_button(ui, help, HelpTopic::TargetCurve);

    form.label(label::resolution);
    edit.changed |= project::filters_if(
        help(resolution_choice(ui, cor.or_index), HelpTopic::Resolution,
             tr("Select the resolution of the correction filter.", "Choisit la résolution du filtre de correction.")));

    edit.changed |= project::filters_if(strength_rows(form, cor, context));
    edit.changed |= project::filters_if(
        kaiser_beta_row(form, cor, context, "kaiser_beta", label::kaiser_beta, HelpTopic::KaiserBetaMagnitude));

    form.label(label::taps);
    edit.changed |= project::filters_if(help(
        own_taps_field(ui, cor.mag_n_taps, context.fir_taps), HelpTopic::Taps,
        tr("The magnitude correction's own length, at most the FIR's. Shorter: less resolution in the bass, the FIR filled with zeros after it, and less delay unless it is minimum phase (causality 1, the default). At the FIR's length (the default), it follows it.",
           "La longueur propre de la correction de magnitude, au plus celle du FIR. Plus courte\u00a0: moins de résolution dans le grave, le FIR étant complété par des zéros, et moins de retard sauf à phase minimale (causalité 1, par défaut). À la longueur du FIR (par défaut), elle la suit.")));

    edit.changed |= project::filters_if(
        frequency_range_pair(ui, form, cor, app::CorrectionBand::Magnitude, context,
                             {help, HelpTopic::FrequencyRange,
                              tr("Minimum frequency where correction starts (fade-in).",
                                 "Fréquence minimale, où commence la correction (fondu d'entrée)."),
                              tr("Maximum frequency where correction ends (fade-out).",
                                 "Fréquence maximale, où finit la correction (fondu de sortie).")}));

    form.label(causality_label);
    const gui::Response causality =
        correction_number(cor, context.nyquist_hz, "causality",
                          [&](double& value, app::ValueRange) { return causality_slider(ui, value); });
    edit.changed |= project::filters_if(help(causality, HelpTopic::CausalityMagnitude,
                                             tr("Adjust phase behavior (0=linear, 1=minimum).",
                                                "Règle le comportement en phase (0 = linéaire, 1 = minimale).")));
}

void correction_phase_rows(gui::Ui& ui, gui::Form& form, dsp::COR& cor, const CorrectionPanelContext& context,
                           CorrectionEdit& edit) {
    const Help help = context.help;
    phase_target_choice(ui, form, cor, help, edit);

    form.label(label::phase_resolution);
    edit.changed |= project::filters_if(
        help(resolution_choice(ui, cor.phase_or_index), HelpTopic::ResolutionPhase,
             tr("Select the resolution of the phase correction.", "Choisit la résolution de la correction de phase.")));

    edit.changed |= project::filters_if(
        help(percent_row(form, cor, context, "phase_amount_percent", label::intensity), HelpTopic::Intensity,
             tr("Phase correction intensity (0% = none, 100% = full).",
                "Intensité de la correction de phase (0\u00a0% = aucune, 100\u00a0% = complète).")));

    edit.changed |=
        project::filters_if(help(number_row(form, cor, context, "phase_offset_deg", label::phase_offset,
                                            {.decimals = 1, .unit = gui::FieldUnit::Degrees}),
                                 HelpTopic::PhaseOffset,
                                 tr("Phase offset in degrees applied to the correction (-180° to +180°).",
                                    "Décalage de phase en degrés appliqué à la correction (de -180° à +180°).")));

    edit.changed |= project::filters_if(
        kaiser_beta_row(form, cor, context, "phase_kaiser_beta", label::phase_kaiser_beta, HelpTopic::KaiserBetaPhase));

    form.label(label::phase_taps);
    edit.changed |= project::filters_if(help(
        own_taps_field(ui, cor.phase_n_taps, context.fir_taps), HelpTopic::Taps,
        tr("The phase correction's own length, at most the FIR's. Shorter: less delay, and less of the bass corrected. At the FIR's length (the default), it follows it.",
           "La longueur propre de la correction de phase, au plus celle du FIR. Plus courte\u00a0: moins de retard, et une moindre part du grave corrigée. À la longueur du FIR (par défaut), elle la suit.")));

    edit.changed |= project::filters_if(help(
        number_row(form, cor, context, "guard_tolerance_db", label::guard_tolerance,
                   {.decimals = 1, .speed = 0.1, .unit = gui::FieldUnit::Db}),
        HelpTopic::GuardTolerance,
        tr("Phase FIR guard tolerance: the largest magnitude change the phase FIR may make, wherever the response with all the other filters is within 40 dB of its peak (20 Hz - 20 kHz).\nBeyond it, the guard raises the minimum frequency; if that is not enough, the phase correction is not applied.\nDefault: 2 dB.",
           "Tolérance de la garde du FIR de phase\u00a0: la plus grande variation de magnitude qu'il peut causer, partout où la réponse avec tous les autres filtres est à moins de 40 dB de son maximum (20 Hz - 20 kHz).\nAu-delà, la garde relève la fréquence minimale\u00a0; si cela ne suffit pas, la correction de phase n'est pas appliquée.\nPar défaut\u00a0: 2 dB.")));

    edit.changed |= project::filters_if(
        frequency_range_pair(ui, form, cor, app::CorrectionBand::Phase, context, phase_band_help(cor, context)));
}

float correction_label_width(gui::Ui& ui, std::span<const Text> others) {
    std::vector<std::string_view> labels(std::begin(label::all), std::end(label::all));
    labels.insert(labels.end(), others.begin(), others.end());
    return std::ceil(gui::max_trimmed_text_width(ui, labels));
}

} // namespace korvel::ui
