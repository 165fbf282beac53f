#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/settings_report.h"
#include "agent/measurements/settings_request.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "app/drivers/delay_sync.h"
#include "app/geometry/geometry_edits.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/sweep_rules.h"
#include "app/state/window_state.h"
#include "project/calibration_merge.h"
#include "project/settings/settings.h"

namespace korvel::agent {
namespace {

using project::Driver;

/// The names of the settings that were given, for the user.
struct Changes {
    std::vector<Text> labels;
    project::Change changed = project::Change::None; ///< What the edits returned that their labels do not say.

    template <class T>
    void set(T& setting, const std::optional<T>& value, Text label) {
        if (!value)
            return;
        setting = *value;
        labels.push_back(label);
    }
};

void set_time_window(Driver& driver, const SettingsRequest& request, Changes& changes) {
    changes.set(driver.ir_window_enabled, request.ir_window, {"IR window", "fenêtre RI"});
    changes.set(driver.smart_window, request.adaptive_window, {"adaptive window", "fenêtre adaptative"});
    if (request.window_action == WindowAction::Auto) {
        changes.changed |= app::set_auto_ir_window(driver);
        changes.labels.push_back({"auto window", "fenêtre auto"});
    } else if (request.window_action == WindowAction::Reset) {
        changes.changed |= app::reset_ir_window(driver);
        changes.labels.push_back({"window reset", "fenêtre réinitialisée"});
    }
    changes.set(driver.window_start_ms, request.window_start_ms, {"window start", "début de fenêtre"});
    changes.set(driver.window_stop_ms, request.window_stop_ms, {"window stop", "fin de fenêtre"});
}

/// A request that gives an edge of the window is refused when the window that it leaves would not keep its order.
Status check_time_window(const Driver& driver, const SettingsRequest& request) {
    if (!request.window_start_ms && !request.window_stop_ms)
        return {};
    Driver after = driver;
    Changes ignored;
    set_time_window(after, request, ignored);
    if (const app::OrderedEnds ends = app::ir_window_ends(driver);
        !ends.hold(after.window_start_ms, after.window_stop_ms))
        return fail(
            ends.refusal("window_start_ms", after.window_start_ms, "window_stop_ms", after.window_stop_ms, " ms"));
    return {};
}

/// A request that gives an end of the sweep is refused when a sweep that it sets would not keep its order. An end
/// given has been held above the start as it was read, so this is what a start given alone, or with Auto, leaves.
Status check_sweep_ends(std::span<const project::SweepParameters* const> sweeps, const SweepRequest& request,
                        std::uint32_t sample_rate) {
    if (!request.start_hz && !request.end_hz)
        return {};
    const app::OrderedEnds ends = app::sweep_frequency_ends(app::sweep_start_range_hz, app::sweep_top_hz(sample_rate));
    for (const project::SweepParameters* sweep : sweeps)
        if (Status order =
                app::check_sweep_ends(ends, request.start_hz.value_or(sweep->start_freq),
                                      request.end_hz.value_or(sweep->end_freq), "sweep_start_hz", "sweep_end_hz");
            !order)
            return order;
    return {};
}

void set_calibrations(Driver& driver, const project::CalibrationLibraries& libraries, const SettingsRequest& request,
                      Changes& changes) {
    if (request.mic_calibration) {
        project::apply_mic_calibration(driver, request.mic_calibration->name, libraries.mic_calibrations);
        changes.labels.push_back({"microphone calibration", "étalonnage du micro"});
    }
    if (request.soundcard_calibration) {
        project::apply_soundcard_calibration(driver, request.soundcard_calibration->name,
                                             libraries.soundcard_calibrations);
        changes.labels.push_back({"soundcard calibration", "étalonnage de la carte son"});
    }
}

void set_sweep(project::SweepParameters& sweep, std::size_t& output_channel, const SweepRequest& request,
               Changes& changes) {
    changes.set(sweep.start_freq, request.start_hz, {"sweep start", "début du balayage"});
    changes.set(sweep.end_freq, request.end_hz, {"sweep end", "fin du balayage"});
    changes.set(sweep.duration_seconds, request.duration_s, {"sweep duration", "durée du balayage"});
    changes.set(sweep.level_db, request.level_db, {"sweep level", "niveau du balayage"});
    changes.set(sweep.averages, request.averages, {"sweep averages", "moyennes du balayage"});
    changes.set(output_channel, request.output_channel, {"output channel", "voie de sortie"});
}

Changes set_driver_settings(Driver& driver, app::DriverIRWindow& record, const project::CalibrationLibraries& libraries,
                            const SettingsRequest& request) {
    Changes changes;
    set_time_window(driver, request, changes);
    set_calibrations(driver, libraries, request, changes);
    changes.set(driver.harmonic_window, request.harmonic_window, {"harmonic window", "fenêtre des harmoniques"});
    changes.set(driver.level_offset_db, request.level_offset_db, {"level offset", "décalage de niveau"});
    changes.set(driver.delay_compensation_ms, request.delay_compensation_ms,
                {"delay compensation", "compensation de retard"});
    if (!changes.labels.empty())
        changes.changed |= project::stale_results(driver);

    set_sweep(driver.sweep_params, driver.measurement_output_channel, request.sweep, changes);
    if (Changes already_listed; record.is_open)
        set_sweep(record.capture.sweep_params, record.capture.output_channel, request.sweep, already_listed);
    return changes;
}

/// Carries the delay compensation to the other drivers if that is called for, and returns what the answer says of it.
std::string share_delay(project::Project& project, const Driver& driver, app::DriverIRWindow& record,
                        const SettingsRequest& request, Changes& changes) {
    bool& synced = record.sync_delay_compensation;
    synced = request.sync_delay_to_all.value_or(synced);
    if (const project::Change detected =
            request.auto_detect_delay ? app::apply_minimum_delay_to_all(project) : project::Change::None;
        project::needs_recompute(detected)) {
        changes.changed |= detected;
        changes.labels.push_back({"delay compensation (auto-detected for every driver)",
                                  "compensation de retard (détectée pour chaque HP)"});
        return sformat("Auto-detected delay compensation: {:.3} ms for every driver.\n\n",
                       driver.delay_compensation_ms);
    }
    if (!request.delay_compensation_ms || !synced)
        return "";
    changes.changed |= app::sync_delay_compensation_to_all(project, *request.delay_compensation_ms);
    return sformat("Delay compensation {:.3} ms given to every driver (sync on).\n\n", *request.delay_compensation_ms);
}

} // namespace

ToolOutcome apply_measurement_settings(const MeasurementToolCall& call) {
    const MeasurementToolsSlice& slice = call.slice;
    project::Project& project = slice.project;
    const Result<std::size_t> index = resolve_driver_param(project, call.params);
    if (!index)
        return fail(index.error());
    const Result<SettingsRequest> request = read_settings_request(call, *index);
    if (!request)
        return fail(request.error());

    Driver& driver = project.speakers.at(*index);
    if (const Status window = check_time_window(driver, *request); !window)
        return fail(window.error());
    app::DriverIRWindow& record = slice.windows.speaker_ir_windows.at(*index);
    std::vector<const project::SweepParameters*> sweeps{&driver.sweep_params};
    if (record.is_open)
        sweeps.push_back(&record.capture.sweep_params);
    if (const Status order = check_sweep_ends(sweeps, request->sweep, slice.settings.audio_settings.sample_rate);
        !order)
        return fail(order.error());
    Changes changes = set_driver_settings(driver, record, slice.settings, *request);
    // The time of flight rebuilt from the enclosure is a setting of the driver's geometry, as the geometry tool sets
    // it.
    if (request->timing_rebuilt && *request->timing_rebuilt != driver.timing_rebuilt) {
        changes.changed |= app::set_timing_rebuilt(project, *index, *request->timing_rebuilt);
        changes.labels.push_back({"timing", "base de temps"});
    }
    const std::string delay_notice = share_delay(project, driver, record, *request, changes);
    const Answer answer =
        driver_answer(project, *index,
                      [&project, &settings = slice.settings, &windows = slice.windows, delay_notice](std::size_t now) {
                          return delay_notice + describe_measurement_settings(project, settings, windows, now);
                      });
    if (changes.labels.empty()) {
        if (project::needs_recompute(changes.changed))
            slice.commits.report(changes.changed);
        slice.commits.report(app::calibration_filters_rebuilt);
        return answer();
    }
    const project::Change changed = changes.changed | app::mark_measurements_changed({project, slice.settings});
    std::vector<ChangeText> labels;
    for (const Text& label : changes.labels)
        labels.push_back(change_text(label));
    return follow_assistant_change(slice.change(), call.client,
                                   owned_change(driver_change_label(project, *index), join_changes(labels)), changed,
                                   answer);
}

} // namespace korvel::agent
