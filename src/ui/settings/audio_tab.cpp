#include "app/measurements/sweep_rules.h"
#include "app/settings/audio_rules.h"
#include "capture/audio_manager.h"
#include "project/settings/settings.h"
#include "ui/capture/sweep_rows.h"
#include "ui/fields/ordered_ends.h"
#include "ui/settings/tabs.h"

#include <utility>

namespace korvel::ui {
namespace {

using app::setting;
using project::AudioSettings;
using project::TimingReferenceMode;

constexpr Text microphone_label{"Input Channel (Mic):", "Voie d'entrée (micro)\u00a0:"};
constexpr Text gain_label{"Input Gain Compensation:", "Compensation du gain d'entrée\u00a0:"};
constexpr Text duration_label{"Default Duration:", "Durée par défaut\u00a0:"};
constexpr Text level_label{"Default Level:", "Niveau par défaut\u00a0:"};
constexpr Text start_label{"Default Start Freq:", "Fréq. de début par défaut\u00a0:"};
constexpr Text end_label{"Default End Freq:", "Fréq. de fin par défaut\u00a0:"};
constexpr Text labels[] = {microphone_label, gain_label, duration_label, level_label, start_label, end_label};

void sweep_channel_rows(const SettingsPage& page, gui::Form& form) {
    AudioSettings& audio = page.context.audio.settings;
    app::keep_channel_in_use(audio.measurement_input_channel, audio.input_channels);
    form.label(microphone_label)
        .tooltip(tr("Microphone channel for sweep measurement", "Voie du microphone pour la mesure par balayage"));
    channel_selector(page.ui, "measurement_input_channel", audio.measurement_input_channel, audio.input_channels);

    const app::Setting& gain = setting("input_gain_compensation_db");
    form.label(gain_label);
    page.number(gain, {.decimals = 1, .slider_step = gain.step, .width = 180})
        .on_hover_help(tr("Apply gain compensation to input recording (-32 to +32 dB)",
                          "Appliquer une compensation de gain à l'enregistrement (-32 à +32 dB)"),
                       "audio-setup#input-gain-compensation");
}

/// The default sweep's Start and End, each pushing the other to keep the end half an octave above the start at least.
void default_sweep_frequency_rows(const SettingsPage& page, gui::Form& form) {
    const app::Setting& start = setting("sweep_start_hz");
    const app::Setting& end = setting("sweep_end_hz");
    const app::OrderedEnds ends = app::default_sweep_frequency_ends();
    const double top_hz = ends.high_bounds.max;
    double start_hz = start.get(page.context.table);
    const double end_before_hz = app::sweep_end_below_hz(end.get(page.context.table), top_hz);
    double end_hz = end_before_hz;
    const auto text = [top_hz](double freq_hz) {
        return default_end_freq_text(app::stored_sweep_end_hz(freq_hz, top_hz));
    };
    const auto parse = [top_hz](std::string_view typed) {
        TypedNumber freq_hz = default_end_freq_parse(typed);
        if (freq_hz && *freq_hz >= 0.0 && app::stored_default_sweep_end_hz(*freq_hz) == 0.0)
            *freq_hz = top_hz;
        return freq_hz;
    };

    form.label(start_label);
    const gui::Response start_field = ordered_end_field(
        page.ui, End::Low, ends, start_hz, end_hz,
        {.decimals = 0, .min = ends.low_bounds.min, .max = ends.low_bounds.max, .suffix = start.unit});
    start_field.on_hover_help(tr("Default start frequency for sweeps (1 to 5000 Hz).\nButterworth high-pass cutoff for "
                                 "driver protection.",
                                 "Fréquence de début par défaut des balayages (1 à 5000 Hz).\nCoupure du passe-haut "
                                 "Butterworth qui protège le haut-parleur."),
                              "audio-setup#start-frequency");
    form.label(end_label);
    const gui::Response end_field =
        ordered_end_field(page.ui, End::High, ends, start_hz, end_hz,
                          {.min = ends.high_bounds.min, .max = top_hz, .speed = 50, .format = text, .parse = parse});
    end_field.on_hover_help(
        tr("Default end of the full-amplitude band (0 / \"Auto\" = 1/48 octave below Nyquist).\nLower it to stop "
           "the sweep below a cone-breakup resonance. No filter - the response stays flat up to this frequency.",
           "Fin par défaut de la bande à pleine amplitude (0 / «\u00a0Auto\u00a0» = 1/48 d'octave sous "
           "Nyquist).\nAbaissez-la pour arrêter le balayage sous une résonance de fractionnement de membrane. Pas "
           "de filtre - la réponse reste plate jusqu'à cette fréquence."),
        "audio-setup#end-frequency");
    if (!start_field.changed && !end_field.changed)
        return;
    start.set(page.context.table, start_hz);
    if (end_hz != end_before_hz)
        end.set(page.context.table, app::stored_sweep_end_hz(end_hz, top_hz));
}

void default_sweep_values_grid(const SettingsPage& page, gui::Form& form) {
    form.label(duration_label);
    page.number(setting("sweep_duration_s"), {.decimals = 1, .speed = 0.1})
        .on_hover_help(tr("Default duration for exponential sine sweeps (1 to 15 seconds).",
                          "Durée par défaut des balayages sinusoïdaux exponentiels (1 à 15 secondes)."),
                       "audio-setup#sweep-duration");
    form.label(level_label);
    page.number(setting("sweep_level_dbfs"), {.decimals = 1, .speed = 0.5})
        .on_hover_help(tr("Default output level for sweeps in dBFS (-40 to 0 dBFS).\nAdjust this to match your "
                          "amplifier's input sensitivity.",
                          "Niveau de sortie par défaut des balayages, en dBFS (-40 à 0 dBFS).\nÀ adapter à la "
                          "sensibilité d'entrée de votre amplificateur."),
                       "audio-setup#sweep-level");
    default_sweep_frequency_rows(page, form);
}

void measurement_configuration_card(const SettingsPage& page) {
    gui::Ui& ui = page.ui;
    gui::caption_rule(ui, tr("Sweep Channels", "Voies du balayage"));
    page.form("measurement_config_grid", labels, [&](gui::Form& form) { sweep_channel_rows(page, form); });
    ui.space(2);
    gui::labelled_toggle(ui, page.context.audio.settings.disable_measurement_confirmation,
                         tr("Skip confirmation dialog", "Pas de confirmation"))
        .on_hover_help(tr("Skip confirmation dialog before starting sweep measurement",
                          "Ne pas demander de confirmation avant de lancer une mesure par balayage"),
                       "sweep-measurements#disabling-confirmation-dialog");
    gui::caption_rule(ui, tr("Default Sweep Parameters", "Paramètres de balayage par défaut"));
    page.form("sweep_defaults_grid", labels, [&](gui::Form& form) { default_sweep_values_grid(page, form); });
}

constexpr const char* electric_anchor = "audio-setup#electric-loopback";
constexpr const char* acoustic_anchor = "audio-setup#acoustic";

struct ModeTexts {
    Text unavailable;
    Text help;
    std::string_view anchor;
    Text hint;
};

/// In the order of TimingReferenceMode.
constexpr ModeTexts mode_texts[] = {
    {},
    {{"Electric (needs ≥2 in + ≥2 out)", "Électrique (≥2 entrées + ≥2 sorties)"},
     {"Requires at least 2 inputs and 2 outputs for loopback",
      "Nécessite au moins 2 entrées et 2 sorties pour la boucle"},
     electric_anchor,
     {"💡 Connect reference output to reference input for loopback",
      "💡 Reliez la sortie de référence à l'entrée de référence pour la boucle"}},
    {{"Acoustic (needs ≥1 in + ≥2 out)", "Acoustique (≥1 entrée + ≥2 sorties)"},
     {"Requires at least 1 input and 2 outputs. Uses 5-20kHz chirp for accurate timing (tweeter required)",
      "Nécessite au moins 1 entrée et 2 sorties. Utilise un chirp 5-20 kHz pour une synchronisation précise (tweeter "
      "requis)"},
     acoustic_anchor,
     {"💡 5-20kHz chirp on tweeter speaker before main sweep",
      "💡 Chirp 5-20 kHz sur le tweeter avant le balayage principal"}},
};

void mode_entry(const SettingsPage& page, const app::Setting& row, const app::SettingChoice& choice) {
    const AudioSettings& audio = page.context.audio.settings;
    const auto mode = static_cast<TimingReferenceMode>(choice.value);
    const ModeTexts& texts = mode_texts[std::to_underlying(mode)];
    const bool available = app::timing_reference_available(mode, audio);
    page.ui.enabled_if(available, [&] {
        const gui::Response entry =
            gui::selectable(page.ui, mode == audio.timing_reference_mode, available ? choice.label : texts.unavailable);
        if (mode != TimingReferenceMode::None)
            entry.on_hover_help(texts.help, texts.anchor);
        if (entry)
            row.set(page.context.table, choice.value);
    });
}

void mode_choice(const SettingsPage& page) {
    const app::Setting& row = setting("timing_reference");
    gui::combo_box(page.ui, "timing_ref_mode", row.current_choice(page.context.table)->label, {.width = 220}, [&] {
        for (const app::SettingChoice& choice : row.choices)
            mode_entry(page, row, choice);
    });
}

void reference_output_row(const SettingsPage& page, gui::Form& form, std::size_t& channel, std::string_view help,
                          std::string_view anchor) {
    const AudioSettings& audio = page.context.audio.settings;
    form.label(tr("Reference Output:", "Sortie de référence\u00a0:")).on_hover_help(help, anchor);
    page.ui.row([&] {
        channel_selector_with_warning(page.ui, "timing_ref_out_ch", channel, audio.output_channels,
                                      audio.measurement_output_channel,
                                      tr("⚠ Different channel than sweep", "⚠ Voie différente du balayage"));
    });
}

gui::Response reference_level_row(const SettingsPage& page, gui::Form& form, std::string_view mode) {
    form.label(tr("Reference Level:", "Niveau de référence\u00a0:"));
    return page.number(setting("reference_level_db", mode), {.decimals = 1, .speed = 0.5});
}

void electric_rows(const SettingsPage& page, gui::Form& form) {
    AudioSettings& audio = page.context.audio.settings;
    reference_output_row(
        page, form, audio.timing_ref_electric_output_channel,
        tr("Output channel for electric reference signal", "Voie de sortie du signal de référence électrique"),
        electric_anchor);
    form.label(tr("Reference Input:", "Entrée de référence\u00a0:"))
        .on_hover_help(tr("Input channel for loopback", "Voie d'entrée de la boucle"), electric_anchor);
    page.ui.row([&] {
        channel_selector_with_warning(page.ui, "timing_ref_electric_in_ch", audio.timing_ref_electric_input_channel,
                                      audio.input_channels, audio.measurement_input_channel,
                                      tr("⚠ Different channel than mic", "⚠ Voie différente du micro"));
    });
    reference_level_row(page, form, "electric")
        .on_hover_help(tr("Level of the electric reference chirp. When its input clips, the measurement is redone with "
                          "the chirp 6 dB lower, up to 3 times.",
                          "Niveau du chirp de référence électrique. Si son entrée écrête, la mesure est refaite avec "
                          "le chirp 6 dB plus bas, jusqu'à 3 fois."),
                       electric_anchor);
}

void acoustic_rows(const SettingsPage& page, gui::Form& form) {
    reference_output_row(page, form, page.context.audio.settings.timing_ref_acoustic_output_channel,
                         tr("Output channel for acoustic reference chirp (5-20kHz, requires tweeter)",
                            "Voie de sortie du chirp de référence acoustique (5-20 kHz, tweeter requis)"),
                         acoustic_anchor);
    reference_level_row(page, form, "acoustic")
        .on_hover_help(tr("Level of the acoustic reference chirp", "Niveau du chirp de référence acoustique"),
                       acoustic_anchor);
}

void timing_reference_card(const SettingsPage& page) {
    const TimingReferenceMode& mode = page.context.audio.settings.timing_reference_mode;
    page.form("timing_reference_grid", labels, [&](gui::Form& form) {
        form.label(tr("Mode:", "Mode\u00a0:"));
        mode_choice(page);
        if (mode == TimingReferenceMode::Electric)
            electric_rows(page, form);
        else if (mode == TimingReferenceMode::Acoustic)
            acoustic_rows(page, form);
        form.label(tr("Manual Offset:", "Décalage manuel\u00a0:"));
        page.number(setting("timing_offset_ms"), {.decimals = 1, .max_decimals = 3})
            .on_hover_help(
                tr("Manual offset to adjust impulse position in time. Positive values shift the impulse later, "
                   "negative values shift it earlier. Ranges from -4000 to +4000 ms",
                   "Décalage manuel pour ajuster la position temporelle de l'impulsion. Les valeurs positives "
                   "retardent l'impulsion, les valeurs négatives l'avancent. De -4000 à +4000 ms"),
                "audio-setup#manual-offset-preferences");
    });
    if (mode != TimingReferenceMode::None)
        page.hint(mode_texts[std::to_underlying(mode)].hint);
}

void audio_status_card(const SettingsPage& page) {
    if (const Status valid = page.context.audio.get_validation_result_for_ui())
        gui::kind_label(page.ui, gui::StatusKind::Success,
                        tr("✅ Audio configuration is valid", "✅ La configuration audio est valide"));
    else
        gui::kind_label(page.ui, gui::StatusKind::Danger, sformat("❌ {}", valid.error()));
}

} // namespace

void audio_settings_tab(const SettingsPage& page) {
    gui::Ui& ui = page.ui;
    gui::ui_section_heading(ui, tr("Audio Settings", "Réglages audio"));
    ui.titled_card(tr("Audio devices", "Périphériques audio"), [&] { audio_devices_card(page); });
    ui.titled_card(tr("Measurement Configuration", "Configuration de mesure"),
                   [&] { measurement_configuration_card(page); });
    ui.titled_card(tr("Timing Reference", "Référence temporelle"), [&] { timing_reference_card(page); });
    ui.titled_card([&] { audio_status_card(page); });
}

} // namespace korvel::ui
