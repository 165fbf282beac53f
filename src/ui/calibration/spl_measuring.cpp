#include "ui/calibration/spl_measuring.h"

#include "app/calibration/spl_panel.h"
#include "app/measurements/driver_calibrations.h"
#include "app/notices.h"
#include "app/settings/audio_rules.h"
#include "ui/capture/capture_status.h"
#include "ui/capture/sweep_rows.h"
#include "ui/filters/fields.h"

#include <utility>

namespace korvel::ui {
namespace {

using app::SplPanel;
using project::SplCalibrationMethod;
using project::SplWeighting;

constexpr const char* anchor = "ir-management#calibrating";
constexpr float field_width = 120;
/// Why the reading's settings are greyed while it runs.
constexpr Text measurement_in_progress{"A measurement is in progress.", "Une mesure est en cours."};

constexpr gui::Option<SplCalibrationMethod> methods[] = {
    {SplCalibrationMethod::Calibrator, {"Acoustic calibrator", "Calibreur acoustique"}},
    {SplCalibrationMethod::SoundLevelMeter, {"Sound level meter + pink noise", "Sonomètre + bruit rose"}}};

/// In the order of SplCalibrationMethod.
constexpr Text method_helps[] = {
    {"Fit the calibrator on the microphone and switch it on. Korvel plays nothing.",
     "Placez le calibreur sur le micro et allumez-le. Korvel ne joue rien."},
    {"Hold the meter beside the microphone while Korvel plays pink noise, then type in what it shows.",
     "Tenez le sonomètre à côté du micro pendant que Korvel joue un bruit rose, puis saisissez ce qu'il affiche."}};

/// In the order of SplWeighting.
constexpr gui::Option<SplWeighting> weightings[] = {{SplWeighting::A, {"dB(A)", "dB(A)"}},
                                                    {SplWeighting::C, {"dB(C)", "dB(C)"}},
                                                    {SplWeighting::Z, {"dB(Z)", "dB(Z)"}}};

gui::FieldOptions spl_field(app::ValueRange range) {
    return within(range, {.decimals = 1, .speed = 0.1, .suffix = " dB SPL"});
}

void calibrator_rows(gui::Ui& ui, gui::Form& form, SplPanel& panel) {
    form.number(tr("Calibrator level", "Niveau du calibreur"), panel.calibrator_level_db,
                spl_field(app::calibrator_level_range_db))
        .on_hover_help(tr("94 dB SPL, or 114 dB on calibrators that have both.",
                          "94 dB SPL, ou 114 dB sur les calibreurs qui proposent les deux."),
                       anchor);
    ui.enabled_if(!panel.busy(), tr(measurement_in_progress), [&] {
        form.number(tr("Frequency", "Fréquence"), panel.calibrator_freq_hz,
                    within(app::calibrator_freq_range_hz, {.decimals = 0, .unit = gui::FieldUnit::Hz}))
            .on_hover_help(tr("1 kHz on most calibrators, 250 Hz on some pistonphones.",
                              "1 kHz sur la plupart des calibreurs, 250 Hz sur certains pistonphones."),
                           anchor);
    });
}

void noise_rows(gui::Ui& ui, gui::Form& form, SplPanel& panel, std::size_t output_channels) {
    app::keep_channel_in_use(panel.output_channel, output_channels);
    ui.enabled_if(!panel.busy(), tr(measurement_in_progress), [&] {
        form.label(tr("Noise on output", "Bruit sur la sortie"));
        channel_selector(ui, "spl_output_channel", panel.output_channel, output_channels)
            .on_hover_help(tr("Pink noise from 500 Hz to 2 kHz plays on this output: never on a tweeter or a "
                              "compression driver without its high-pass filter.",
                              "Un bruit rose de 500 Hz à 2 kHz est joué sur cette sortie\u00a0: jamais sur un tweeter "
                              "ou un moteur à compression sans son filtre passe-haut."),
                           anchor);
    });
    // Typed digit by digit, "-40" would pass through "-4" on its way.
    const gui::FieldOptions level_field{
        .decimals = 1, .speed = 0.2, .disable_default_switch = true, .suffix = " dBFS RMS"};
    double level_db = panel.noise_level_db();
    if (form.number(tr("Noise level", "Niveau du bruit"), level_db, within(panel.noise_level_range_db(), level_field))
            .on_hover_help(
                tr("Raise it until the meter reads 75 to 85 dB.", "À monter jusqu'à lire 75 à 85 dB au sonomètre."),
                anchor))
        panel.set_noise_level_db(level_db);
}

void meter_rows(gui::Ui& ui, gui::Form& form, SplPanel& panel, bool has_reading) {
    form.choice(tr("Meter weighting", "Pondération du sonomètre"), panel.weighting, weightings)
        .on_hover_help(tr("The meter's weighting: C, or Z if it has it, and Slow. Korvel reads the recording with the "
                          "same weighting.",
                          "La pondération du sonomètre\u00a0: C, ou Z s'il l'a, et Slow (lent). Korvel lit "
                          "l'enregistrement avec la même pondération."),
                       anchor);
    ui.enabled_if(panel.live() || has_reading, [&] {
        const gui::Response field =
            form.number(tr("Meter reading", "Lecture du sonomètre"), panel.meter_reading_db,
                        spl_field(app::meter_reading_range_db))
                .on_hover_help(tr("What the meter shows, typed in while the noise plays or after Stop.",
                                  "La valeur affichée par le sonomètre, saisie pendant le bruit ou après l'arrêt."),
                               anchor);
        // The meter may happen to show the value that is there already.
        panel.meter_reading_entered |= field.changed || field.submitted;
    });
}

void spl_calibration_method(gui::Ui& ui, SplPanel& panel, std::size_t output_channels, bool has_reading) {
    ui.form_grid("spl_calibration_grid", [&](gui::Form& form) {
        ui.style().field_width = field_width;
        ui.enabled_if(!panel.busy(), tr(measurement_in_progress), [&] {
            const gui::Response box = form.choice(tr("Method", "Méthode"), panel.method, methods);
            if (box.on_hover_help(method_helps[std::to_underlying(panel.method)], anchor))
                panel.discard_reading();
        });
        if (panel.method == SplCalibrationMethod::Calibrator)
            return calibrator_rows(ui, form, panel);
        noise_rows(ui, form, panel, output_channels);
        meter_rows(ui, form, panel, has_reading);
    });
}

void input_level_rows(gui::Ui& ui, gui::Form& form, bool live, double level_dbfs, std::optional<double> full_scale_db) {
    if (live)
        form.label(tr("Input level", "Niveau d'entrée"));
    else
        form.label(tr("Last reading", "Dernière lecture"))
            .on_hover_help(tr("Read before Stop: it can still be applied.",
                              "Lue avant l'arrêt\u00a0: elle peut encore être appliquée."),
                           anchor);
    const bool muted = !live || level_dbfs <= app::spl_silence_dbfs;
    ui.label(user_format("{:.1} dBFS", level_dbfs),
             {.color = muted ? ui.themed_text_style().text_muted : ui.themed_text_style().text,
              .bold = true,
              .tabular = true});
    if (full_scale_db)
        form.value(tr("With the current calibration", "Avec la calibration actuelle"),
                   user_format("{:.1} dB SPL", level_dbfs + *full_scale_db), {.tabular = true});
}

void start_or_stop_button(gui::Ui& ui, capture::AudioManager& audio, view::Toasts& toasts, SplPanel& panel) {
    if (panel.busy()) {
        if (gui::button(ui, tr("Stop", "Arrêter"), {.enabled = panel.started()}))
            panel.stop();
        return;
    }
    const char* text = panel.method == SplCalibrationMethod::Calibrator ? tr("Read the input", "Lire l'entrée")
                                                                        : tr("Play the noise", "Jouer le bruit");
    if (gui::button(ui, text, {.enabled = !audio.capture_active()}).disabled_tooltip(tr(measurement_in_progress))) {
        app::report_failure(toasts, panel.start(audio));
    }
}

} // namespace

std::string_view spl_weighting_name(SplWeighting weighting) {
    return weightings[std::to_underlying(weighting)].name;
}

void spl_measuring_panel(gui::Ui& ui, capture::AudioManager& audio, view::Toasts& toasts, SplPanel& panel,
                         const std::optional<project::MicCalibration>& mic, std::optional<double> full_scale_db,
                         FunctionRef<void()> apply) {
    const std::optional<double> level_dbfs = panel.level_dbfs(mic);
    const Result<project::SplCalibration> found = panel.calibration(mic);
    spl_calibration_method(ui, panel, audio.settings.output_channels, level_dbfs.has_value());
    ui.space(4);

    // The buttons stand above what comes and goes, so that Stop never moves from under the pointer.
    ui.wrapping_row([&] {
        start_or_stop_button(ui, audio, toasts, panel);
        if (gui::tinted_button(ui, tr("Apply calibration", "Appliquer la calibration"), found.has_value())
                .disabled_tooltip(found ? "" : found.error()))
            apply();
        if (gui::outlined_button(ui, tr("Cancel", "Annuler")))
            panel.close();
    });
    // Its notification lands in the main window, which this one usually covers.
    if (!panel.failure().empty() && !panel.busy())
        gui::kind_label(ui, gui::StatusKind::Danger, tr(panel.failure()));

    if (level_dbfs) {
        ui.form_grid("spl_live_reading",
                     [&](gui::Form& form) { input_level_rows(ui, form, panel.live(), *level_dbfs, full_scale_db); });
        if (found)
            gui::kind_label(ui, gui::StatusKind::Success,
                            user_format("0 dBFS = {:.1} dB SPL", found->full_scale_spl_db));
        else
            gui::kind_label(ui, gui::StatusKind::Warning, found.error());
    } else if (panel.started()) {
        waiting_line(ui, panel.live() ? tr("Reading...", "Lecture...")
                                      : tr("Opening the audio device...", "Ouverture du périphérique audio..."));
    }
}

} // namespace korvel::ui
