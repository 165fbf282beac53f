#include "app/settings/effects.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/settings/tabs.h"

namespace korvel::ui {
namespace {

using app::setting;

void clipping_rows(const SettingsPage& page) {
    constexpr const char* anchor = "general-settings#clipping-detection";
    gui::Ui& ui = page.ui;
    const project::Settings& settings = page.context.settings;
    const auto threshold = [&] {
        gui::field_label(ui, tr("Threshold:", "Seuil\u00a0:"));
        page.number(setting("clipping_threshold_db"), {.decimals = 1, .speed = 0.1})
            .on_hover_help(tr("Detection threshold relative to digital full scale (0 dBFS).\n"
                              "  0 dB (default): warn when the filter output exceeds full scale\n"
                              "  Negative values: more conservative — warn before reaching full scale\n"
                              "  Positive values: more lenient — only warn when significantly above full scale\n\n"
                              "Values above 0 dB allow clipping to go undetected and may lead to digital clipping.",
                              "Seuil de détection par rapport à la pleine échelle numérique (0 dBFS).\n"
                              "  0 dB (par défaut)\u00a0: avertir quand la sortie du filtre dépasse la pleine échelle\n"
                              "  Valeurs négatives\u00a0: plus prudent — avertir avant la pleine échelle\n"
                              "  Valeurs positives\u00a0: plus tolérant — n'avertir que nettement au-dessus\n\n"
                              "Au-dessus de 0 dB, un écrêtage numérique peut passer inaperçu."),
                           anchor);
    };
    ui.row([&] {
        page.toggle(setting("clipping_detection"), tr("Clipping detection", "Détection d'écrêtage"))
            .on_hover_help(tr("Detect potential clipping in filter chains and suggest gain adjustments.\n"
                              "Disabling this may improve performance but removes safety warnings.",
                              "Détecter les écrêtages possibles dans les chaînes de filtres et proposer des "
                              "ajustements de gain.\nLa désactiver peut améliorer les performances, mais supprime les "
                              "avertissements de sécurité."),
                           anchor);
        ui.space(12);
        ui.enabled_if(settings.enable_clipping_detection,
                      tr("Turn on Clipping detection first", "Activez d'abord la détection d'écrêtage"), threshold);
    });
    if (settings.clipping_threshold_db > 0.0)
        ui.enabled_if(settings.enable_clipping_detection, [&] {
            gui::kind_label(ui, gui::StatusKind::Danger, tr("⚠ Threshold above 0 dBFS", "⚠ Seuil au-dessus de 0 dBFS"));
        });
    if (!settings.enable_clipping_detection)
        page.warning(tr("⚠ Safety warnings disabled", "⚠ Avertissements de sécurité désactivés"));
}

void legacy_tuning_row(const SettingsPage& page) {
    if (gui::labelled_toggle(page.ui, page.context.project.legacy_fir_correction_tuning,
                             tr("Use legacy FIR correction tuning", "Ancien réglage de correction FIR"))
            .on_hover_help(
                tr("Use the pre-Strength-slider magnitude correction algorithm (Max. Attenuation + Correction Gain as "
                   "two independent fields) instead of the Strength slider, for every correction filter - driver and "
                   "global. Off by default, including for a project saved by an older Korvel version: its stored "
                   "values are reinterpreted under the new Strength model rather than converted (see Release Notes). "
                   "Turn this on to recover the exact old behavior.",
                   "Utiliser l'ancien algorithme de correction de magnitude (atténuation max. et gain de correction, "
                   "deux champs indépendants) à la place du curseur d'intensité, pour tous les filtres de correction - "
                   "de haut-parleur et global. Désactivé par défaut, même pour un projet d'une ancienne version de "
                   "Korvel\u00a0: ses valeurs sont réinterprétées selon le nouveau modèle, et non converties (voir les "
                   "notes de version). Activez-le pour retrouver exactement l'ancien comportement."),
                "driver-processing#use-legacy-fir-correction-tuning"))
        app::report_filters_changed(page.context.table);
}

void phase_guard_rows(const SettingsPage& page) {
    page.toggle(setting("phase_guard_warnings"),
                tr("Warn when phase FIR guard fails", "Avertir en cas d'échec de la protection du FIR de phase"))
        .on_hover_help(
            tr("Show a warning toast, once, when a phase correction's guard cannot keep the phase FIR's magnitude "
               "change within its tolerance: that phase correction is then not applied.\n\nThe tolerance is set in the "
               "Phase section of each correction filter; the hover text of its Frequency Range fields shows what the "
               "guard did.",
               "Afficher un avertissement, une seule fois, quand la protection d'une correction de phase ne peut pas "
               "garder l'effet du FIR de phase sur la magnitude dans sa tolérance\u00a0: cette correction de phase "
               "n'est alors pas appliquée.\n\nLa tolérance se règle dans la section Phase de chaque filtre de "
               "correction\u00a0; l'infobulle de sa plage de fréquences indique ce que la protection a fait."),
            "general-settings#warn-when-phase-fir-guard-fails");
    if (!page.context.settings.enable_phase_mag_detection)
        page.warning(tr("⚠ Phase FIR guard failure warnings disabled",
                        "⚠ Avertissements d'échec de la protection du FIR de phase désactivés"));
}

/// A switch for those who know what it does; `why_disabled` is its hover text while it is disabled.
void advanced_toggle(const SettingsPage& page, std::string_view key, std::string_view label, std::string_view help,
                     std::string_view anchor, std::string_view why_disabled = {}) {
    page.ui.row([&] {
        page.toggle(setting(key), label).on_hover_help(help, anchor).disabled_tooltip(why_disabled, anchor);
        page.hint(tr("⚙ Advanced Setting", "⚙ Réglage avancé"));
    });
}

std::string causal_alignment_help(bool forced) {
    const std::string reason =
        forced ? tr("Auto causal alignment is required when manual FIR delay compensation is disabled.\n",
                    "L'alignement causal auto est obligatoire quand la compensation manuelle du retard FIR est "
                    "désactivée.\n")
               : "";
    return reason +
           tr("Optimises the crop window position of the combined FIR impulse response when multiple filters with "
              "non-zero causality are active.\nThe log-energy distribution around the IR peak is used to position the "
              "window proportionally — preventing causal pre-ringing or post-ringing from being disproportionately "
              "truncated at the tap boundary.\nOnly applies when at least 2 filters are active and at least one has "
              "non-zero causality.\n\n⚠ Without advanced DSP knowledge, this option should be left enabled.",
              "Optimise la position de la fenêtre de découpe de la réponse impulsionnelle FIR combinée quand plusieurs "
              "filtres de causalité non nulle sont actifs.\nLa répartition de l'énergie (en log) autour de la crête "
              "sert à placer la fenêtre en proportion — pour que ni la pré-oscillation ni la post-oscillation ne soit "
              "trop tronquée à la limite des taps.\nNe s'applique que si au moins 2 filtres sont actifs, dont un de "
              "causalité non nulle.\n\n⚠ Sans connaissances avancées en DSP, laissez cette option activée.");
}

void fir_delay_rows(const SettingsPage& page) {
    advanced_toggle(page, "show_fir_manual_delay_compensation",
                    tr("Show manual FIR delay compensation", "Compensation manuelle du retard FIR"),
                    tr("Show/hide manual FIR delay compensation fields.\nWhen disabled, all FIR compensation delays "
                       "are forced to 0.",
                       "Afficher/masquer les champs de compensation manuelle du retard FIR.\nDésactivée, tous les "
                       "retards de compensation FIR sont forcés à 0."),
                    "general-settings#show-manual-fir-delay-compensation-gear-advanced");
    const bool manual = page.context.settings.show_fir_manual_delay_compensation;
    page.ui.enabled_if(manual, [&] {
        advanced_toggle(page, "auto_causal_alignment", tr("Auto causal alignment", "Alignement causal auto"),
                        causal_alignment_help(false), "general-settings#auto-causal-alignment-gear-advanced",
                        causal_alignment_help(true));
    });
    if (manual)
        page.warning(tr("⚠ For advanced users only. Incorrect values can misalign filters.",
                        "⚠ Réservé aux utilisateurs avancés. Des valeurs incorrectes peuvent désaligner les filtres."));
    else
        page.hint(tr("💡 FIR compensation delays are forced to 0 when this option is disabled.",
                     "💡 Les retards de compensation FIR sont forcés à 0 quand cette option est désactivée."));
}

} // namespace

void filter_processing_section(const SettingsPage& page) {
    clipping_rows(page);
    legacy_tuning_row(page);
    phase_guard_rows(page);
    fir_delay_rows(page);
}

} // namespace korvel::ui
