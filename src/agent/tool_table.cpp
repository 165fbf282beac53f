#include "agent/tool_table.h"

#include "agent/actions/action_tools.h"
#include "agent/curves/curve_tools.h"
#include "agent/devices/device_tools.h"
#include "agent/devices/dsp3_tools.h"
#include "agent/devices/turntable.h"
#include "agent/editing/editing_tools.h"
#include "agent/files/file_tools.h"
#include "agent/measurements/geometry_tools.h"
#include "agent/measurements/measure_tool.h"
#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/splice_tools.h"
#include "agent/reading/reading_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/quotes.h"
#include "agent/views/view_tools.h"
#include "app/analysis_windows.h"
#include "app/commit.h"
#include "app/driver_list.h"
#include "app/exports/hfd_export.h"
#include "app/history/undo.h"
#include "app/korvel_app.h"
#include "app/measurements/auto_scan.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/ir_window.h"
#include "app/measurements/measurement_list.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/settings/setting.h"

#include <algorithm>

namespace korvel::agent {
namespace {

// Each family's slice, as the application holds it.

ActionToolsSlice action_slice(app::KorvelApp& app) {
    return {
        .project = app.project,
        .engine = app.engine,
        .session = app.session,
        .file = app.saving.file,
        .toasts = app.toasts,
        .commits = commits_of(app.commit_context()),
        .undo = [&app] { return app::apply_undo(app.history_context()); },
        .redo = [&app] { return app::apply_redo(app.history_context()); },
        .open =
            [&app](const std::filesystem::path& path, std::function<void(const PhraseStatus&)> landed) {
                return app::open_project_file(app.project_replacement(), path, std::move(landed));
            },
        .save_as = [&app](const std::filesystem::path& path) { return app::save_as_path(app.save_context(), path); },
        .save = [&app] { return app::save_to_existing_path(app.save_context()); }};
}

EditingToolsSlice editing_slice(app::KorvelApp& app) {
    return {.project = app.project,
            .settings = app.settings,
            .engine = app.engine,
            .toasts = app.toasts,
            .session = app.session,
            .file = app.saving.file,
            .commits = commits_of(app.commit_context()),
            .remove_driver = [&app](std::size_t index) { return app::remove_driver(app.driver_list(), index); },
            .move_driver = [&app](std::size_t from,
                                  std::size_t to) { return app::move_driver_to(app.driver_list(), from, to); },
            .finish_queued_saves = [&app] { app::finish_queued_saves(app.save_context()); },
            .save = [&app] { return app::save_to_existing_path(app.save_context()); },
            .start_new_project =
                [&app](const project::ProjectMode& mode) { app::start_new_project(app.project_replacement(), mode); }};
}

SpliceToolsSlice splice_slice(app::KorvelApp& app) {
    return {.project = app.project,
            .settings = app.settings,
            .engine = app.engine,
            .toasts = app.toasts,
            .wake_up = app.wake_up,
            .windows = app.splice_windows,
            .finished_splices = app.editing.finished_splices,
            .project_file = app.session.project_path,
            .commits = commits_of(app.commit_context())};
}

ReadingToolsSlice reading_slice(app::KorvelApp& app) {
    return {.project = app.project,
            .settings = app.settings,
            .engine = app.engine,
            .session = app.session,
            .file = app.saving.file,
            .windows = app.windows,
            .ir_sessions = app.ir_sessions,
            .dsp3_upload = app.dsp3.upload,
            .commits = commits_of(app.commit_context())};
}

CurveToolsSlice curve_slice(app::KorvelApp& app) {
    return {.project = app.project,
            .settings = app.settings,
            .engine = app.engine,
            .wake_up = app.wake_up,
            .commits = commits_of(app.commit_context())};
}

ViewToolsSlice view_slice(app::KorvelApp& app) {
    return {
        .project = app.project,
        .settings = app.settings,
        .graph_state = app.graph_state,
        .windows = app.windows,
        .analysis_windows = app.analysis_windows,
        .dsp3 = app.dsp3,
        .exports = app.exports,
        .rotation_table = app.rotation_table,
        .engine = app.engine,
        .clock = app.clock,
        .report = commits_of(app.commit_context()).report,
        .open_driver_ir_window =
            [&app](std::size_t driver) { app::open_driver_ir_window(app.ir_window_context(), driver); },
        .open_directivity_window =
            [&app] { return app::open_directivity_window(app.analysis_windows.directivity, app.project, app.clock); }};
}

Dsp3ToolsSlice dsp3_slice(app::KorvelApp& app) {
    return {.dsp3 = app.dsp3,
            .project = app.project,
            .settings = app.settings,
            .engine = app.engine,
            .when_computed = app.once_computed()};
}

/// Saves what the application keeps between runs, now.
StateSaving state_saving(app::KorvelApp& app) {
    return [&app] { return app.store.save(app.stored()); };
}

FileToolsSlice file_slice(app::KorvelApp& app) {
    return {.project = app.project,
            .settings = app.settings,
            .engine = app.engine,
            .session = app.session,
            .exports = app.exports,
            .toasts = app.toasts,
            .commits = commits_of(app.commit_context()),
            .save_state = state_saving(app)};
}

MeasureToolsSlice measure_slice(app::KorvelApp& app) {
    return {.project = app.project,
            .audio_settings = app.settings.audio_settings,
            .audio = app.audio,
            .windows = app.windows,
            .ir_sessions = app.ir_sessions,
            .rotation_table = app.rotation_table,
            .assistant = app.assistant,
            .clock = app.clock,
            .commits = commits_of(app.commit_context()),
            .open_driver_ir_window =
                [&app](std::size_t driver) { app::open_driver_ir_window(app.ir_window_context(), driver); },
            .start_measurement =
                [&app](std::size_t driver, app::MeasurementAxis axis, std::int32_t angle_deg) {
                    app::start_measurement({app.ir_window_context(), driver}, axis, angle_deg);
                },
            .start_auto_scan =
                [&app](std::size_t driver) {
                    app::start_auto_scan({app.ir_window_context(), driver});
                }};
}

MeasurementToolsSlice measurement_slice(app::KorvelApp& app) {
    return {.project = app.project,
            .settings = app.settings,
            .engine = app.engine,
            .audio = app.audio,
            .windows = app.windows,
            .ir_sessions = app.ir_sessions,
            .toasts = app.toasts,
            .reading = app.reading,
            .wake_up = app.wake_up,
            .project_file = app.session.project_path,
            .commits = commits_of(app.commit_context()),
            .open_driver_ir_window = [&app](std::size_t driver) {
                app::open_driver_ir_window(app.ir_window_context(), driver);
            }};
}

SettingValues setting_values(app::KorvelApp& app) {
    return {.get = [&app](const app::Setting& row) { return row.get(app.setting_values()); },
            .choice = [&app](const app::Setting& row) { return row.current_choice(app.setting_values()); },
            .set = [&app](const app::Setting& row, double value) { row.set(app.setting_targets(), value); }};
}

DeviceToolsSlice device_slice(app::KorvelApp& app) {
    return {.settings = app.settings,
            .report = commits_of(app.commit_context()).report,
            .audio = app.audio,
            .loopback = app.loopback,
            .windows = app.windows,
            .toasts = app.toasts,
            .save_state = state_saving(app),
            .values = setting_values(app)};
}

TurntableToolsSlice turntable_slice(app::KorvelApp& app) {
    return {.table = app.rotation_table,
            .settings = app.settings,
            .hardware = app.table_hardware,
            .clock = app.clock,
            .project = app.project,
            .ir_sessions = app.ir_sessions,
            .wake_up = app.wake_up,
            .toasts = app.toasts,
            .save_state = state_saving(app)};
}

/// The tools of a family that is handed its slice, each run with the slice that `bind` takes from the application.
template <class Slice>
void add_family(std::vector<Tool>& tools, std::vector<ToolOf<Slice>> family, Slice (*bind)(app::KorvelApp&)) {
    for (const ToolOf<Slice>& tool : family)
        tools.push_back(tool.with_handler(std::function([handler = tool.handler, bind](const ToolCall& call) {
            return handler(ToolCallOf<Slice>{bind(call.app), call.client, call.params});
        })));
}

std::vector<Tool> gather_tools() {
    std::vector<Tool> tools;
    add_family(tools, action_tools(), action_slice);
    add_family(tools, curve_tools(), curve_slice);
    add_family(tools, device_tools(), device_slice);
    add_family(tools, dsp3_tools(), dsp3_slice);
    add_family(tools, editing_tools(), editing_slice);
    add_family(tools, file_tools(), file_slice);
    add_family(tools, geometry_tools(), change_slice);
    add_family(tools, measure_tools(), measure_slice);
    add_family(tools, measurement_tools(), measurement_slice);
    add_family(tools, reading_tools(), reading_slice);
    add_family(tools, splice_tools(), splice_slice);
    add_family(tools, turntable_tools(), turntable_slice);
    add_family(tools, view_tools(), view_slice);
    std::ranges::sort(tools, {}, &Tool::name);
    return tools;
}

} // namespace

ChangeSlice change_slice(app::KorvelApp& app) {
    return {.project = app.project,
            .engine = app.engine,
            .toasts = app.toasts,
            .project_file = app.session.project_path,
            .commits = commits_of(app.commit_context())};
}

std::span<const Tool> tool_table() {
    // Never destroyed: the threads that serve the assistant's connections are detached, and one may still look a tool
    // up while the process ends.
    static const std::vector<Tool>& tools = *new std::vector<Tool>(gather_tools());
    return tools;
}

const Tool* find_tool(std::string_view name, std::span<const Tool> tools) {
    const auto found = std::ranges::find(tools, name, &Tool::name);
    return found == tools.end() ? nullptr : &*found;
}

Status ensure_changes_allowed(const project::Settings& settings) {
    if (settings.assistant_allow_changes)
        return {};
    return fail("The user does not allow the assistant to change the project (Korvel, Settings > AI Assistant). "
                "Suggest the change instead: the user can make it.");
}

ToolOutcome run_through_gate(Gate gate, const project::Settings& settings, FunctionRef<ToolOutcome()> run) {
    if (const Status allowed = ensure_changes_allowed(settings); !allowed && gate == Gate::AllowChanges)
        return fail(allowed.error());
    return run();
}

ToolOutcome dispatch_assistant_tool(std::string_view name, const ToolCall& call, std::span<const Tool> tools) {
    const Tool* tool = find_tool(name, tools);
    if (!tool)
        return fail("Korvel has no tool named {}.", quoted_excerpt(name));
    return run_through_gate(tool->gate, call.app.settings, [&] {
        return run_when_settled(tool->waits, {call.app.project, call.app.engine, commits_of(call.app.commit_context())},
                                tool->name, call.params,
                                [handler = tool->handler, &app = call.app, client = call.client](const Json& params) {
                                    return handler(ToolCall{app, client, params});
                                });
    });
}

} // namespace korvel::agent
