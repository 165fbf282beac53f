#include "app/measurements/ir_window.h"

#include "app/editing.h"
#include "app/measurements/import_gate.h"
#include "app/names.h"
#include "base/language.h"
#include "base/unicode.h"
#include "project/project.h"
#include "project/settings/settings.h"

namespace korvel::app {
namespace {

void take_default_sweep(project::SweepParameters& sweep, const project::AudioSettings& audio) {
    sweep.duration_seconds = audio.default_sweep_duration_seconds;
    sweep.level_db = audio.default_sweep_level_db;
    sweep.start_freq = audio.default_sweep_start_freq;
    sweep.end_freq = std::max(0.0, audio.default_sweep_end_freq);
}

/// What the window's session starts with each time the window opens on its driver.
void open_session(const IrWindow& window) {
    window.session.polar_mode = has_off_axis(window.driver);
    window.session.opened = true;
}

} // namespace

IrWindow::IrWindow(const IrWindowContext& parts, std::size_t driver_index)
    : context(parts), index(driver_index), driver(context.project.speakers.at(index)),
      record(context.windows.speaker_ir_windows.at(index)), session(context.sessions[index]) {}

bool IrWindow::room_calibration_mode() const {
    return context.project.is_room_calibration();
}

AnglePair IrWindow::chosen_angles() const {
    return angles_on(record.selected_axis_is_horizontal ? MeasurementAxis::Horizontal : MeasurementAxis::Vertical,
                     record.measurement_angle);
}

std::string IrWindow::default_name() const {
    return sformat("{} {}", room_calibration_mode() ? tr("Measurement", "Mesure") : tr("Driver", "HP"), index + 1);
}

std::string IrWindow::title() const {
    std::string label = default_name();
    if (!driver.measurements.empty() && !driver.measurements.front().raw_spk_ir.empty()) {
        const std::string_view typed = trim(record.ir_name);
        label = typed.empty() ? driver.file_name.value_or(label) : std::string(typed);
    }
    return trf("{} - Impulse Response", "{} - Réponse impulsionnelle", label);
}

void open_driver_ir_window(const IrWindowContext& context, std::size_t driver_index) {
    const IrWindow window(context, driver_index);
    DriverIRWindow& record = window.record;
    if (std::exchange(record.is_open, true))
        return;
    record.driver_index = driver_index;
    record.ir_name = window.driver.file_name.value_or(window.default_name());
    record.capture = {window.driver.sweep_params, window.driver.measurement_output_channel};
    if (window.room_calibration_mode() || window.driver.sweep_params == project::SweepParameters{})
        take_default_sweep(record.capture.sweep_params, context.settings.audio_settings);
    open_session(window);
}

void settle_open_session(const IrWindow& window) {
    if (window.record.is_open && !window.session.opened)
        open_session(window);
}

void close_driver_ir_window(const IrWindow& window) {
    IrSession& session = window.session;
    stop_auto_scan(window, stopped_in_korvel);
    window.record.is_open = false;
    window.record.pending_txt_name_angle.reset();
    check_import_signal_level(window, false);
    session.capture.reset();
    session.spl_panel.close();
    session.measurement_confirmation_open = false;
    session.pending_txt.reset();
    session.export_request.reset();
    if (session.batch.axis_dialog_open)
        session.batch = {};
}

void apply_ir_name(const IrWindow& window) {
    const std::string& typed = window.record.ir_name;
    if (trim(typed).empty())
        window.driver.file_name.reset();
    else if (Result<std::string> name = checked_name(typed))
        window.driver.file_name = std::move(*name);
    else
        return; // The field holds no more than a name may, and no control character.
    window.context.editing.edit_reported = true;
}

void settle_chosen_angles(const IrWindow& window) {
    const bool selectable = window.session.polar_mode && has_on_axis(window.driver);
    if (!window.room_calibration_mode() && (selectable || window.session.busy()))
        return;
    window.record.measurement_angle = 0;
    window.record.selected_axis_is_horizontal = true;
}

} // namespace korvel::app
