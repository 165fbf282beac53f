#include "ui/driver_ir/sections.h"

#include "app/korvel_app.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/import_batch.h"
#include "gui/gui.h"
#include "ui/capture/capture_status.h"
#include "ui/capture/sweep_rows.h"
#include "ui/driver_ir/axis_choice.h"

namespace korvel::ui {
namespace {

using app::IrWindow;
using app::MeasurementAxis;

void direction_rows(gui::Ui& ui, const IrWindow& window) {
    const bool has_on_axis = app::has_on_axis(window.driver);
    const char* why_not =
        has_on_axis ? ""
                    : tr("Import on-axis measurement (0°, 0°) first", "Importez d'abord la mesure dans l'axe (0°, 0°)");
    bool& horizontal = window.record.selected_axis_is_horizontal;
    ui.enabled_if(has_on_axis && !window.session.busy(), [&] {
        MeasurementAxis axis = horizontal ? MeasurementAxis::Horizontal : MeasurementAxis::Vertical;
        if (gui::segmented(ui, axis, measurement_axes).disabled_tooltip(why_not))
            horizontal = axis == MeasurementAxis::Horizontal;
        ui.row([&] {
            gui::field_label(ui, tr("Measurement angle:", "Angle de mesure\u00a0:"));
            gui::numeric_field(ui, window.record.measurement_angle,
                               {.min = -180, .max = 180, .speed = 5, .unit = gui::FieldUnit::Degrees, .width = 56})
                .on_hover_help(tr("Angle for next import/capture", "Angle de la prochaine importation ou capture"),
                               "ir-management#measurement-angle")
                .disabled_tooltip(why_not);
            gui::ui_hint_label(ui, horizontal ? "(horizontal)" : "(vertical)");
        });
    });
    ui.space(2);
}

void measurement_toolbar(gui::Ui& ui, const IrWindow& window) {
    if (gui::outlined_button(ui, tr("📁 Import", "📁 Importer"))
            .on_hover_help(tr("Import an impulse response file\n(WAV, TXT, FRD...)",
                              "Importer un fichier de réponse impulsionnelle\n(WAV, TXT, FRD...)"),
                           "ir-management#import-from-file"))
        app::pick_ir_files(window);

    if (gui::tinted_button(ui, tr("🎤 Measure", "🎤 Mesurer"), !window.session.busy())
            .on_hover_help(
                tr("Start a new impulse response measurement", "Lancer une nouvelle mesure de réponse impulsionnelle"),
                "sweep-measurements#measure-button-microphone-measure")
            .disabled_tooltip(window.session.deferred_import
                                  ? tr("Answer the low signal level warning first",
                                       "Répondez d'abord à l'avertissement de niveau de signal faible")
                                  : tr("Finish or stop the current capture first",
                                       "Terminez ou arrêtez d'abord la capture en cours")))
        app::request_measurement(window);

    if (window.room_calibration_mode() && app::has_ir(window.driver) &&
        gui::outlined_button(ui, tr("⬇ Export", "⬇ Exporter"))
            .on_hover_help(tr("Export this measurement (WAV or TXT)", "Exporter cette mesure (WAV ou TXT)"),
                           "ir-management#individual-export-per-measurement"))
        app::open_measurement_export(window.app, window.index, app::AnglePair{});
}

} // namespace

void measurement_controls(gui::Ui& ui, const IrWindow& window) {
    if (window.shows_polar())
        direction_rows(ui, window);
    ui.wrapping_row([&] { measurement_toolbar(ui, window); });

    sweep_status_line(ui, window.session.capture);
    // Their notifications land in the main window, which this one may cover: say it here too.
    for (const std::string& failure : window.session.import_failures)
        gui::kind_label(ui, gui::StatusKind::Danger, failure);
    if (const capture::CaptureEngine& capture = window.session.capture;
        !capture.measuring() && !capture.failure_text.empty())
        gui::kind_label(ui, gui::StatusKind::Danger, capture.failure_text);
    if (window.session.capture.can_cancel() &&
        stop_capture_button(ui).tooltip(
            tr("Stop the current measurement (or press Space)", "Arrêter la mesure en cours (ou appuyer sur Espace)")))
        app::stop_measurement(window);
}

void measurement_settings(gui::Ui& ui, const IrWindow& window) {
    project::CaptureSettings& capture = window.record.capture;
    ui.form_grid("capture_params_grid", [&](gui::Form& form) {
        if (!sweep_params_row(ui, form, capture, window.app.settings.audio_settings))
            return;
        window.driver.sweep_params = capture.sweep_params;
        window.driver.measurement_output_channel = capture.output_channel;
        window.app.editing.edit_reported = true;
    });
}

} // namespace korvel::ui
