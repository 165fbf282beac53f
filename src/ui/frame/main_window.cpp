#include "ui/frame/main_window.h"

#include "acoustics/room/room_position.h"
#include "app/commit.h"
#include "app/exports/file_exports.h"
#include "app/history/undo.h"
#include "app/lifecycle.h"
#include "app/project_files/unsaved_guard.h"
#include "base/language.h"
#include "gui/gui.h"
#include "ui/directivity_analysis/directivity_window.h"
#include "ui/distortion_ir/distortion_ir_window.h"
#include "ui/dsp3/dsp3_window.h"
#include "ui/exports/export_dialogs.h"
#include "ui/exports/export_menu.h"
#include "ui/exports/hfd_window.h"
#include "ui/filters/filter_windows.h"
#include "ui/frame/about_window.h"
#include "ui/frame/assistant.h"
#include "ui/frame/menu_bar.h"
#include "ui/frame/menus.h"
#include "ui/frame/notices.h"
#include "ui/frame/unsaved_changes_dialog.h"
#include "ui/graphs/graphs.h"
#include "ui/hosting/shortcuts.h"
#include "ui/hosting/window_hosting.h"
#include "ui/room_analysis/room_analysis_window.h"
#include "ui/services/bug_report_window.h"
#include "ui/services/update_notices.h"
#include "ui/spectrogram/spectrogram_window.h"
#include "ui/splice/splice_host.h"
#include "ui/splice/splice_step.h"
#include "ui/sweep_spectrogram/sweep_spectrogram_window.h"

#include <algorithm>

namespace korvel::ui {
namespace {

/// The parts of the application that the graphs read and change, for one frame.
GraphModel graph_model(app::KorvelApp& app) {
    GraphModel model{.project = app.project,
                     .state = app,
                     .view = app.graphs,
                     .totals = app.engine.totals(),
                     .directivity = app.engine.directivity(),
                     .auto_eq_targets = app.engine.auto_eq_targets(),
                     .now = app.clock.now(),
                     .changed = app.editing.changed};
    const project::Project& project = app.project;
    if (project.is_room_calibration() &&
        (project.show_room_modes || project.show_boundary_interference || project.show_schroeder)) {
        if (const acoustics::RoomAnalysisKey key = acoustics::room_analysis_key(project); !key.empty())
            model.room_analysis = ensure_room_analysis(app.engine.room_analysis, key, app.wake_up);
    }
    return model;
}

/// The parts of the application that the splicing wizards read and change.
SpliceContext splice_context(app::KorvelApp& app) {
    return {.windows = app.splice_windows,
            .project = app.project,
            .settings = app.settings,
            .editing = app.editing,
            .engine = app.engine,
            .audio = app.audio,
            .ir_sessions = app.ir_sessions,
            .file_dialogs = app.file_dialogs,
            .toasts = app.toasts,
            .frames = app.frames,
            .clock = app.clock,
            .wake_up = app.wake_up,
            .open_ir_window = [&app](gui::Ui& ui, std::size_t driver_index) {
                open_ir_window(ui, app.ir_window_context(), driver_index);
            }};
}

/// The parts of the application that the settings window reads and changes.
SettingsWindowContext settings_context(app::KorvelApp& app) {
    return {
        .windows = app.windows,
        .tabs = {.table = app.setting_targets(),
                 .settings = app.settings,
                 .project = app.project,
                 .session = app.session,
                 .appearance = app.appearance,
                 .store = app.store,
                 .state = app.stored(),
                 .theme_query = {app.system_prefers_dark, app.wake_up},
                 .audio = app.audio,
                 .loopback = app.loopback,
                 .toasts = app.toasts,
                 .file_dialogs = app.file_dialogs,
                 .frames = app.frames,
                 .reset_application_settings = [&app] { return app::reset_application_settings(app); }},
        .assistant = {.assistant = app.assistant,
                      .allow_changes = app.settings.assistant_allow_changes,
                      .documentation = app.documentation,
                      .open_on_desktop = app.open_on_desktop,
                      .toasts = app.toasts,
                      .frames = app.frames,
                      .clock = app.clock,
                      .wake_up = app.wake_up},
        .rotation_table = {.connector = {app.rotation_table, app.settings, app.table_hardware, app.wake_up, app.toasts},
                           .ports = {app.table_hardware, app.clock, app.project, app.ir_sessions},
                           .updates = app.updates}};
}

/// What the export dialogs read and change, with the exports that they start.
ExportDialogsContext export_dialogs_context(app::KorvelApp& app) {
    return {.exports = app.exports,
            .project = app.project,
            .settings = app.settings,
            .engine = app.engine,
            .exporting = app.file_exports()};
}

/// What the HFD export window reads and changes; it writes once the edits are computed.
app::HfdExportContext hfd_export_context(app::KorvelApp& app) {
    return {.hfd = app.exports.hfd,
            .settings = app.settings,
            .project = app.project,
            .engine = app.engine,
            .file_dialogs = app.file_dialogs,
            .when_computed = app.once_computed()};
}

/// The verbs on the open project that the menus and the shortcuts invoke.
ProjectCommands project_commands(app::KorvelApp& app) {
    const auto request = [&app](app::PendingAction action) {
        app::request_action(app.project_replacement(), std::move(action));
    };
    return {
        .open = [request] { request(app::OpenProject{}); },
        .open_path = [request](const std::filesystem::path& path) { request(app::OpenPath{path}); },
        .open_handed =
            [&app](const std::filesystem::path& path) { app::open_handed_project(app.project_replacement(), path); },
        .start_new = [request](const project::ProjectMode& mode) { request(app::NewProject{mode}); },
        .save = [&app] { app::save_project_now(app.save_context()); },
        .save_as = [&app](std::function<void()> saved) { app::save_as_new_project(app.save_context(), saved); },
        .undo = [&app] { return app::apply_undo(app.history_context()); },
        .redo = [&app] { return app::apply_redo(app.history_context()); },
        .can_undo = [&app] { return app::can_undo(app.history, app.edits); },
        .can_redo = [&app] { return app::can_redo(app.history, app.edits); },
        .quit = [request] { request(app::Quit{}); }};
}

/// What the menus and the shortcuts of the main window both act on.
CommandTargets command_targets(app::KorvelApp& app) {
    return {.commands = project_commands(app),
            .project = app.project,
            .changed = app.editing.changed,
            .windows = app.windows,
            .analysis_windows = app.analysis_windows,
            .graph_state = app.graph_state,
            .frames = app.frames,
            .documentation = app.documentation,
            .clock = app.clock,
            .resolution = app.settings};
}

/// What the menus of the main window show and invoke, for one frame.
MenuTargets menu_targets(app::KorvelApp& app) {
    return {.acting = command_targets(app),
            .session = app.session,
            .notices = app.notices,
            .toasts = app.toasts,
            .open_on_desktop = app.open_on_desktop,
            .updates = app.updates,
            .bug_report_open = app.bug_report.open,
            .dsp3_manager_open = app.dsp3.open,
            .export_menu = [&app](gui::Ui& ui) { export_menu(ui, app.file_exports()); }};
}

/// What the impulse-response windows read and change, with the splicing wizards that they open.
DriverIrContext driver_ir_context(app::KorvelApp& app) {
    return {.measurements = app.ir_window_context(), .splice_windows = app.splice_windows};
}

} // namespace

ShortcutTargets shortcut_targets(app::KorvelApp& app) {
    return {.acting = command_targets(app),
            .editing = app.editing,
            .graphs = app.graphs,
            .exports = app.exports,
            .guard = app.guard,
            .saving = app.saving,
            .assistant = app.assistant,
            .bug_report = app.bug_report,
            .waiting_for_files = [&app] { return app::waiting_for_files(app.file_dialogs, app.reading, app.editing); }};
}

MainWindow::MainWindow(app::KorvelApp& app, std::shared_ptr<Channel<agent::LinkRequest>> inbox)
    : app_(app), host_(window_host(shortcut_targets(app))), assistant_(app, agent::tool_table(), std::move(inbox)) {}

MainWindow::~MainWindow() = default;

// The order matters: a later step sees what an earlier one changed in the same frame.
void MainWindow::update(gui::Ui& ui) {
    app::FrameClock clock;
    app::begin_frame(app_);
    handle_root_close_request(ui, app_.project_replacement());
    clock.mark("saves, files, devices, captures");

    app::follow_system_theme(app_.appearance, {app_.system_prefers_dark, app_.wake_up}, ui.window_info().focused);
    ui.set_theme(app_.appearance.dark(), app_.appearance.color_scheme);
    gui::set_help_opener(ui, [&app = app_](std::string_view anchor) { app.documentation.open(anchor); });
    // They end the window that the user works in, which may be one of those below.
    gui::show_toasts_in_front_window(ui, app_.toasts);
    handle_main_shortcuts(ui, shortcut_targets(app_));
    show_update_and_desktop_notices(ui, host_, app_.update_context(), app_.documentation);
    show_message_box(ui, app_.notices, app_.frames);
    show_replace_question(ui, app_.save_context());
    clock.mark("shortcuts, updates");

    show_top_panel(ui, menu_targets(app_), app_.assistant);
    clock.mark("menu");

    show_about_window(ui, host_, app_.windows.about_open, app_.open_on_desktop, app_.toasts);
    show_bug_report_window(ui, host_, app_.bug_report_context(), app_.toasts, app_.frames);
    show_dsp3_manager_window(ui, host_, app_.dsp3, app_.project, app_.engine, app_.once_computed(), app_.clock);
    show_hfd_export_window(ui, host_, hfd_export_context(app_));
    clock.mark("bug report, DSP3, HFD, sonogram windows");

    show_other_windows(ui);
    clock.mark("other windows");

    show_central_body(ui, clock);

    detached_plot_windows(ui, host_, app_.graphs, app_.project, [this] { return graph_model(app_); });
    clock.mark("detached graphs");

    // Everything that can edit has drawn: the edits of this frame are committed together, once, and what they ask is
    // the engine's one step, whose work the project then takes in.
    app_.editing.pointer_busy |= ui.input().dragging;
    app_.editing.text_editing |= ui.editing_text();
    const engine::StepAsk asked = app::commit_frame(app_.commit_context());
    clock.mark("snapshot, auto-align and auto-level");
    app::land_computed_work(app_.commit_context(), app_.engine.step(asked));
    clock.mark("driver update");
    // The assistant's jobs that wait for their changes to take effect read what the commit and the step took in;
    // they are held, as its requests are, while a dialog's answer is awaited.
    if (!app::waiting_for_files(app_.file_dialogs, app_.reading, app_.editing))
        assistant_.after_commit();
    clock.mark("assistant's jobs");

    app::end_frame(app_);
    clock.mark("auto-save");
    if (app_.guard.exit_confirmed)
        ui.quit();
    if (app_.frames.next)
        ui.request_repaint(std::max(0.0, to_seconds(*app_.frames.next - app_.clock.now())));
    clock.log_frame_timings();
}

void MainWindow::show_other_windows(gui::Ui& ui) {
    settings_.show(ui, host_, settings_context(app_));
    show_export_dialogs(ui, host_, export_dialogs_context(app_));
    show_unsaved_changes_dialog(ui, host_, app_.project_replacement());
    show_filter_windows(ui, host_,
                        {.project = app_.project,
                         .settings = app_.settings,
                         .engine = app_.engine,
                         .wake_up = app_.wake_up,
                         .editing = app_.editing,
                         .toasts = app_.toasts,
                         .windows = app_.windows,
                         .graphs = app_.graphs,
                         .file_dialogs = app_.file_dialogs});
    show_directivity_window(ui, host_,
                            {.window = app_.analysis_windows.directivity,
                             .sonogram = app_.analysis.directivity_sonogram,
                             .shared_x_bounds = app_.graph_state.speakers.shared_x_bounds,
                             .project = app_.project,
                             .settings = app_.settings,
                             .frames = app_.frames});
    show_spectrogram_window(ui, host_,
                            {.window = app_.analysis_windows.spectrogram,
                             .live = app_.analysis.spectrogram,
                             .editing = app_.editing,
                             .project = app_.project,
                             .settings = app_.settings,
                             .totals = app_.engine.totals(),
                             .frames = app_.frames,
                             .wake_up = app_.wake_up});
    show_distortion_ir_window(ui, host_,
                              {.window = app_.analysis_windows.distortion_ir,
                               .project = app_.project,
                               .settings = app_.settings,
                               .frames = app_.frames});
    show_sweep_spectrogram_window(ui, host_,
                                  {.window = app_.analysis_windows.sweep_spectrogram,
                                   .project = app_.project,
                                   .settings = app_.settings,
                                   .frames = app_.frames,
                                   .wake_up = app_.wake_up});
    show_room_analysis_window(ui, host_,
                              {.open = app_.windows.room_analysis_open,
                               .project = app_.project,
                               .analyses = app_.engine.room_analysis,
                               .editing = app_.editing,
                               .wake_up = app_.wake_up,
                               .project_number = projects_.value()});
}

void MainWindow::show_central_body(gui::Ui& ui, app::FrameClock& clock) {
    const PanelOutcome panel = show_side_panel(ui, app_.project, app_.settings, app_.copied_driver, projects_.value());
    app_.editing.changed |= panel.changed;
    if (panel.action)
        dispatch_panel_action(ui, app_, *panel.action);
    ir_windows_.show(ui, host_, driver_ir_context(app_));
    show_splice_windows(ui, host_, splice_context(app_));
    clock.mark("drivers' column, IR and splicing windows");

    const gui::Rect graph_area = graphs_column(ui, graph_model(app_));
    show_background_work_status(ui, app_.editing, app_.engine, app_.reading, app_.frames, graph_area);
    clock.mark("graphs");

    // A request could replace what the dialog's answer is for: it is refused at once, with why, as the assistant
    // cannot tell how long the user takes.
    if (!app::waiting_for_files(app_.file_dialogs, app_.reading, app_.editing))
        assistant_.poll_assistant_requests();
    else if (const PhraseStatus waits = app::refuse_while_waiting_for_files(app_.file_dialogs, app_.reading); !waits)
        assistant_.refuse_assistant_requests(waits.error().en);
    show_assistant_question(ui, assistant_);
    if (app::waiting_for_files(app_.file_dialogs, app_.reading, app_.editing))
        veil_window(ui);
    app_.assistant.asking = assistant_.question() != nullptr;
    clock.mark("assistant");
}

} // namespace korvel::ui
