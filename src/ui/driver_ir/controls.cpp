#include "ui/driver_ir/sections.h"

#include "app/editing.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/import_batch.h"
#include "app/measurements/import_checks.h"
#include "app/measurements/ir_window.h"
#include "app/rotation_table/table_state.h"
#include "base/language.h"
#include "gui/gui.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/capture/capture_status.h"
#include "ui/capture/sweep_rows.h"
#include "ui/driver_ir/axis_choice.h"
#include "ui/rotation_table/rotation_table_panel.h"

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

void scan_button(gui::Ui& ui, const IrWindow& window);

/// A response must last one period of the lowest frequency read of it where it goes: a room position's by the room
/// analysis, the on-axis response of a driver with a near-field splice by the splice.
std::string import_help(const IrWindow& window) {
    const std::string files = tr("Import an impulse response file\n(WAV, TXT, FRD...)",
                                 "Importer un fichier de réponse impulsionnelle\n(WAV, TXT, FRD...)");
    const double lowest_hz =
        app::lowest_read_hz(window.driver, window.chosen_angles(), app::response_use(window.context.project));
    if (lowest_hz <= 0.0)
        return files;
    return files + "\n" + tr(app::least_length_note(lowest_hz));
}

void measurement_toolbar(gui::Ui& ui, const IrWindow& window) {
    if (gui::outlined_button(ui, tr("📁 Import", "📁 Importer"))
            .on_hover_help(import_help(window), "ir-management#import-from-file"))
        app::pick_ir_files(window);

    if (gui::tinted_button(ui, tr("🎤 Measure", "🎤 Mesurer"), !window.session.busy() && !window.session.scan.active)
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
        app::open_measurement_export(window.context.project, window.context.sessions, window.context.toasts,
                                     window.index, app::AnglePair{});

    scan_button(ui, window);
}

/// "▶ Scan" while a table is connected, "■ Stop" while a scan runs.
void scan_button(gui::Ui& ui, const IrWindow& window) {
    const app::IrSession& session = window.session;
    if (session.scan.active) {
        if (gui::kind_button(ui, gui::StatusKind::Danger, tr("■ Stop", "■ Arrêter"))
                .tooltip(tr("Stop the auto-scan", "Arrêter le scan auto"))) {
            app::stop_auto_scan(window, app::stopped_in_korvel);
            window.context.toasts.dismiss_all();
        }
        return;
    }
    if (!window.context.rotation_table.connected() || !window.shows_polar())
        return;
    // A scan that the table would not make is not offered, as the Rotation Table tab offers no move.
    const std::optional<app::MoveBar> bar = app::rotation_table_move_bar(window.context.rotation_table);
    const std::string_view why_not =
        session.deferred_import
            ? tr("Answer the low signal level warning first", "Répondez d'abord à l'avertissement de niveau de "
                                                              "signal faible")
        : session.busy()
            ? tr("Finish or stop the current capture first", "Terminez ou arrêtez d'abord la capture en cours")
        : bar ? std::string_view(tr(bar->why))
              : std::string_view();
    if (gui::outlined_button(ui, "▶ Scan", why_not.empty())
            .on_hover_help(tr("Measure all angles automatically", "Mesurer tous les angles automatiquement"),
                           "sweep-measurements#auto-scan-with-a-rotation-table-lock")
            .disabled_tooltip(why_not))
        app::start_auto_scan(window);
}

void auto_scan_status_line(gui::Ui& ui, const app::AutoScan& scan) {
    ui.row([&] {
        gui::spinner(ui);
        ui.label(app::auto_scan_state_text(scan.state) + trf(" ({} remaining)", " ({} restants)", scan.queue.size()));
    });
}

void auto_scan_range_row(gui::Ui& ui, app::DriverIRWindow& record, bool enabled) {
    const auto degrees = [](double min, double max) {
        return gui::FieldOptions{.min = min, .max = max, .speed = 1, .unit = gui::FieldUnit::Degrees, .width = 48};
    };
    ui.enabled_if(enabled, [&] {
        ui.row([&] {
            gui::field_label(ui, tr("Auto-scan:", "Scan auto :"));
            gui::numeric_field(ui, record.auto_sweep_min_angle, degrees(-180, 0));
            ui.label(tr("to", "à"));
            gui::numeric_field(ui, record.auto_sweep_max_angle, degrees(0, 180));
            ui.label(tr("step", "pas"));
            gui::numeric_field(ui, record.auto_sweep_step_deg, degrees(1, 45));
        });
    });
}

} // namespace

void measurement_controls(gui::Ui& ui, const IrWindow& window) {
    if (window.shows_polar())
        direction_rows(ui, window);
    const bool table_connected = window.context.rotation_table.connected();
    const app::AutoScan& scan = window.session.scan;
    if (table_connected && scan.active)
        rotation_angle_presets(ui, window.context.rotation_table.known_position_deg(),
                               std::min(ui.available_width(), 140.0F));
    ui.wrapping_row([&] { measurement_toolbar(ui, window); });
    if (scan.active)
        auto_scan_status_line(ui, scan);
    else if (scan.last_error)
        gui::ui_hint_label(ui, trf("Last scan: {}", "Dernier scan : {}", *scan.last_error));
    if (table_connected && !window.room_calibration_mode())
        auto_scan_range_row(ui, window.record, !scan.active);

    sweep_status_line(ui, window.session.capture);
    // Their notifications land in the main window, which this one may cover: say it here too.
    for (const Phrase& failure : window.session.import_failures)
        gui::kind_label(ui, gui::StatusKind::Danger, tr(failure));
    if (const capture::CaptureEngine& capture = window.session.capture;
        !capture.measuring() && !capture.failure_text.empty())
        gui::kind_label(ui, gui::StatusKind::Danger, tr(capture.failure_text));
    if (window.session.capture.can_cancel() &&
        stop_capture_button(ui).tooltip(
            tr("Stop the current measurement (or press Space)", "Arrêter la mesure en cours (ou appuyer sur Espace)")))
        app::stop_measurement(window);
}

void measurement_settings(gui::Ui& ui, const IrWindow& window) {
    project::CaptureSettings& capture = window.record.capture;
    ui.form_grid("capture_params_grid", [&](gui::Form& form) {
        if (!sweep_params_row(ui, form, capture, window.context.settings.audio_settings))
            return;
        window.driver.sweep_params = capture.sweep_params;
        window.driver.measurement_output_channel = capture.output_channel;
        window.context.editing.edit_reported = true;
    });
}

} // namespace korvel::ui
