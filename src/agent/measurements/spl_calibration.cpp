#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/settings_report.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/params.h"
#include "app/calibration/spl_panel.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/ir_session.h"
#include "app/measurements/storing.h"
#include "base/unicode.h"
#include "capture/audio_manager.h"
#include "project/settings/settings.h"

namespace korvel::agent {
namespace {

using project::SplCalibration;

/// What a call asks of the calibration, read and checked before anything changes.
struct SplRequest {
    bool remove = false;
    std::optional<bool> show_in_spl;
    bool apply_to_all = false;
    bool open_panel = false;
    std::optional<double> full_scale_spl_db;
    std::optional<double> reference_spl_db;
    std::optional<double> measured_level_dbfs;
    std::optional<double> reference_freq_hz;
    std::optional<project::SplCalibrationMethod> method;
    std::optional<project::SplWeighting> weighting;

    bool has_levels() const { return full_scale_spl_db || reference_spl_db || measured_level_dbfs; }
    bool has_details() const { return has_levels() || reference_freq_hz || method || weighting; }
};

std::optional<project::SplCalibrationMethod> read_method(ParamReader& read) {
    const std::optional<std::string> given = read.text("method");
    if (!given)
        return std::nullopt;
    const std::string method = to_lower(*given);
    if (method == "calibrator")
        return project::SplCalibrationMethod::Calibrator;
    if (method == "sound_level_meter" || method == "meter")
        return project::SplCalibrationMethod::SoundLevelMeter;
    return read.refuse(fail("method \"{}\": \"calibrator\" or \"sound_level_meter\".", method));
}

std::optional<project::SplWeighting> read_weighting(ParamReader& read) {
    const std::optional<std::string> given = read.text("weighting");
    if (!given)
        return std::nullopt;
    const std::string weighting = to_upper(*given);
    if (weighting == "A")
        return project::SplWeighting::A;
    if (weighting == "C")
        return project::SplWeighting::C;
    if (weighting == "Z")
        return project::SplWeighting::Z;
    return read.refuse(fail("weighting \"{}\": \"A\", \"C\" or \"Z\".", weighting));
}

Result<SplRequest> read_spl_request(const Json& params) {
    ParamReader read(params, wording::measurements);
    SplRequest request;
    request.remove = read.flag("remove").value_or(false);
    request.show_in_spl = read.flag("show_in_spl");
    request.apply_to_all = read.flag("apply_to_all").value_or(false);
    request.open_panel = read.flag("open_panel").value_or(false);
    request.full_scale_spl_db = read.number("full_scale_spl_db", {60, 200}, " dB SPL");
    request.reference_spl_db = read.number("reference_spl_db", {30, 140}, " dB SPL");
    request.measured_level_dbfs = read.number("measured_level_dbfs", {-120, 0}, " dBFS");
    request.reference_freq_hz = read.number("reference_freq_hz", {100, 4000}, " Hz");
    request.method = read_method(read);
    request.weighting = read_weighting(read);
    if (read.failed())
        return read.refusal();

    if (request.remove && (request.show_in_spl || request.apply_to_all || request.has_details()))
        return fail("remove: alone.");
    if (request.full_scale_spl_db && (request.reference_spl_db || request.measured_level_dbfs))
        return fail("Give full_scale_spl_db, or reference_spl_db with measured_level_dbfs (it is then their "
                    "difference), not both.");
    if (request.open_panel && (request.remove || request.show_in_spl || request.apply_to_all || request.has_details()))
        return fail("open_panel: alone.");
    return request;
}

Reply open_spl_calibration_panel(const MeasurementToolsSlice& slice, std::size_t index) {
    if (!slice.audio.audio_devices_available())
        return fail("No audio system is available on this computer: no SPL calibration can be measured.");
    slice.open_driver_ir_window(index);
    const app::IrSession& session = slice.ir_sessions[index];
    if (session.capture.measuring() || session.measurement_confirmation_open)
        return fail("A measurement is running in this driver's IR Management window: wait for it to end.");
    app::open_spl_panel(slice.ir_sessions, slice.project, slice.windows, index);
    return sformat(
        "Korvel opened {}'s IR Management window with its SPL calibration panel (section Measurement Calibration, "
        "unfold it if folded). The user calibrates there: with an acoustic calibrator fitted on the microphone (Read "
        "the input), or with pink noise on an output and a sound level meter beside the microphone (Play the noise, "
        "then type in the meter's reading), then Apply calibration. The noise plays on the output the user picks: "
        "never on a tweeter without its high-pass filter. Read the result with get_measurement_settings.",
        driver_label(slice.project, index));
}

/// The calibration that a driver without one starts from: the input as it is set up now.
SplCalibration new_spl_calibration(const project::AudioSettings& audio, const project::Driver& driver) {
    SplCalibration calibration{.input_channel = audio.measurement_input_channel,
                               .input_gain_compensation_db = audio.input_gain_compensation_db};
    if (driver.mic_calibration_full)
        calibration.mic_calibration_name = driver.mic_calibration_full->name;
    return calibration;
}

SplCalibration with_details(SplCalibration calibration, const SplRequest& request) {
    if (request.reference_spl_db || request.measured_level_dbfs) {
        calibration.reference_spl_db = request.reference_spl_db.value_or(calibration.reference_spl_db);
        calibration.measured_level_dbfs = request.measured_level_dbfs.value_or(calibration.measured_level_dbfs);
        calibration.full_scale_spl_db = calibration.reference_spl_db - calibration.measured_level_dbfs;
        calibration.date = app::spl_calibration_date();
    }
    if (request.full_scale_spl_db) {
        calibration.full_scale_spl_db = *request.full_scale_spl_db;
        calibration.measured_level_dbfs = calibration.reference_spl_db - calibration.full_scale_spl_db;
    }
    calibration.method = request.method.value_or(calibration.method);
    calibration.reference_freq_hz = request.reference_freq_hz.value_or(calibration.reference_freq_hz);
    calibration.weighting = request.weighting.value_or(calibration.weighting);
    if (request.has_levels()) {
        // The readings were of the level that is replaced.
        calibration.reading_power = {};
        if (calibration.date.empty())
            calibration.date = app::spl_calibration_date();
    }
    return calibration;
}

} // namespace

ToolOutcome set_spl_calibration(const MeasurementToolCall& call) {
    const MeasurementToolsSlice& slice = call.slice;
    const project::Project& project = slice.project;
    const app::MeasurementChange change{slice.project, slice.settings};
    const Result<std::size_t> index = resolve_driver_param(project, call.params);
    if (!index)
        return fail(index.error());
    const Result<SplRequest> request = read_spl_request(call.params);
    if (!request)
        return fail(request.error());
    if (request->open_panel)
        return open_spl_calibration_panel(slice, *index);

    const project::Driver& driver = project.speakers[*index];
    const std::string label = driver_label(project, *index);
    const std::optional<SplCalibration>& current = driver.spl_calibration;
    if (request->remove && !current)
        return fail("{} has no SPL calibration.", label);
    const bool sets_level = request->full_scale_spl_db || (request->reference_spl_db && request->measured_level_dbfs);
    if (request->has_details() && !current && !sets_level)
        return fail("{} has no SPL calibration yet: give full_scale_spl_db (the SPL a full-scale sine reads), or "
                    "reference_spl_db with measured_level_dbfs.",
                    label);
    const bool calibrated_after = request->has_details() || (current && !request->remove);
    if (request->show_in_spl && !calibrated_after)
        return fail("{} has no SPL calibration: nothing to show in dB SPL.", label);
    if (request->apply_to_all && !calibrated_after)
        return fail("{} has no SPL calibration to give the others.", label);

    std::vector<ChangeText> changes;
    project::Change changed = project::Change::None;
    if (request->remove) {
        changed |= app::set_spl_calibration(change, *index, std::nullopt);
        changes.push_back(change_text("SPL calibration removed", "étalonnage SPL retiré"));
    }
    if (request->has_details()) {
        changes.push_back(current ? change_text("SPL calibration changed", "étalonnage SPL modifié")
                                  : change_text("SPL calibration set", "étalonnage SPL défini"));
        changed |= app::set_spl_calibration(
            change, *index,
            with_details(current.value_or(new_spl_calibration(slice.settings.audio_settings, driver)), *request));
    }
    if (request->show_in_spl) {
        changed |= app::set_spl_calibration_enabled_for_all(change, *request->show_in_spl);
        changes.push_back(*request->show_in_spl
                              ? change_text("shown in dB SPL", "affiché en dB SPL")
                              : change_text("shown in digital units", "affiché en unités numériques"));
    }
    if (request->apply_to_all) {
        changed |= app::apply_spl_calibration_to_all(change, slice.toasts, *project.speakers[*index].spl_calibration);
        changes.push_back(change_text("applied to every driver", "appliqué à chaque HP"));
    }
    const Answer answer = driver_answer(
        project, *index, [&project, &settings = slice.settings, &windows = slice.windows](std::size_t now) {
            return describe_measurement_settings(project, settings, windows, now);
        });
    if (changes.empty()) {
        slice.commits.report(app::calibration_filters_rebuilt);
        return answer();
    }
    return follow_assistant_change(slice.change(), call.client,
                                   owned_change(driver_change_label(project, *index), join_changes(changes)), changed,
                                   answer);
}

} // namespace korvel::agent
