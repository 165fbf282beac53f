#include "app/calibration/libraries.h"
#include "app/calibration/loopback.h"
#include "app/names.h"
#include "app/settings/audio_rules.h"
#include "base/unicode.h"
#include "capture/audio_manager.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/capture/capture_status.h"
#include "ui/capture/sweep_rows.h"
#include "ui/settings/tabs.h"
#include "view/toasts.h"

namespace korvel::ui {
namespace {

void save_or_discard(const SettingsPage& page) {
    const SettingsContext& context = page.context;
    const std::string& name = context.loopback.name;
    const bool save = gui::tinted_button(page.ui, tr("Save", "Enregistrer"),
                                         app::can_save_soundcard_calibration(context.loopback, context.settings, name));
    if (save) {
        const app::SavedSoundcardCalibration saved =
            app::save_soundcard_calibration(context.loopback, context.settings, name);
        context.table.changed |= saved.changed;
        if (saved.calibration)
            context.toasts.about_korvel().success(
                Phrase("Soundcard calibration saved", "Calibration de carte son enregistrée"));
    }
    if (gui::outlined_button(page.ui, tr("Discard", "Rejeter")))
        app::discard_soundcard_calibration(context.loopback);
    if (app::has_calibration(context.settings, app::CalibrationKind::Soundcard, trim(name)))
        page.warning(tr("Name already in use", "Nom déjà utilisé"));
}

void waiting_result(const SettingsPage& page) {
    app::LoopbackCalibration& loopback = page.context.loopback;
    gui::kind_label(page.ui, gui::StatusKind::Success, tr("Measurement complete.", "Mesure terminée."));
    if (const std::optional<double> peak_db = loopback.engine.low_signal_level_db)
        page.warning(trf("⚠ The recording peaks at only {:.1} dBFS: check the cable and the input gain.",
                         "⚠ La crête de l'enregistrement n'est qu'à {:.1} dBFS\u00a0: vérifiez le câble et le gain "
                         "d'entrée.",
                         *peak_db));
    page.form("soundcard_cal_name_grid", {}, [&](gui::Form& form) {
        form.text(tr("Name:", "Nom\u00a0:"), loopback.name, {.width = 250, .max_characters = app::max_name_characters});
    });
    page.ui.space(2);
    page.ui.row([&] { save_or_discard(page); });
}

void loopback_setup(const SettingsPage& page) {
    app::LoopbackCalibration& loopback = page.context.loopback;
    const project::AudioSettings& audio = page.context.audio.settings;
    page.form("soundcard_cal_channels_grid", {}, [&](gui::Form& form) {
        const auto channel_row = [&](std::string_view label, gui::Id id, std::size_t& channel, std::size_t count) {
            app::keep_channel_in_use(channel, count);
            form.label(label);
            channel_selector(page.ui, id, channel, count);
        };
        channel_row(tr("Output Channel:", "Voie de sortie\u00a0:"), "soundcard_cal_output_channel",
                    loopback.engine.output_channel, audio.output_channels);
        channel_row(tr("Input Channel:", "Voie d'entrée\u00a0:"), "soundcard_cal_input_channel", loopback.input_channel,
                    audio.input_channels);
    });
    page.hint(tr("Connect Output Channel directly to Input Channel with a cable before measuring.",
                 "Reliez directement la voie de sortie à la voie d'entrée avec un câble avant de mesurer."));
    page.hint(trf("Measures with a {:.0} s sweep at {} Hz. A calibration only corrects measurements captured at that "
                  "same sample rate.",
                  "Mesure avec un balayage de {:.0} s à {} Hz. Une calibration ne corrige que les mesures capturées à "
                  "cette même fréquence d'échantillonnage.",
                  app::loopback_sweep_seconds, audio.sample_rate));
    page.ui.space(4);
    if (gui::tinted_button(page.ui, tr("Start Measurement", "Démarrer la mesure")))
        std::ignore = app::start_soundcard_calibration(loopback, page.context.audio, page.context.toasts);
    // The engine's notification lands in the main window, which this one usually covers: say it here too.
    if (const std::string& failure = tr(loopback.engine.failure_text); !failure.empty())
        gui::kind_label(page.ui, gui::StatusKind::Danger, failure);
}

} // namespace

void soundcard_measure_section(const SettingsPage& page) {
    const project::AudioSettings& audio = page.context.audio.settings;
    capture::CaptureEngine& engine = page.context.loopback.engine;
    if (audio.input_channels == 0 || audio.output_channels == 0) {
        page.hint(tr("No audio device configured - set up Audio Settings first.",
                     "Aucun périphérique audio configuré - configurez d'abord les réglages audio."));
    } else if (engine.measuring()) {
        waiting_line(page.ui, tr("Measuring...", "Mesure..."));
    } else if (engine.result) {
        waiting_result(page);
    } else {
        loopback_setup(page);
    }
}

} // namespace korvel::ui
