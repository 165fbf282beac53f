#pragma once

#include "app/analysis_windows.h"
#include "app/assistant_status.h"
#include "app/bug_report/bug_report_form.h"
#include "app/calibration/loopback.h"
#include "app/commit.h"
#include "app/driver_companion.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/editing.h"
#include "app/exports/export_dialogs.h"
#include "app/exports/file_exports.h"
#include "app/file_reading.h"
#include "app/frame_requests.h"
#include "app/graph_view.h"
#include "app/history/snapshot_manager.h"
#include "app/history/undo.h"
#include "app/measurements/ir_session.h"
#include "app/measurements/ir_window.h"
#include "app/notices.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/project_files/unsaved_guard.h"
#include "app/rotation_table/table_state.h"
#include "app/settings/appearance.h"
#include "app/settings/setting.h"
#include "app/splice/splice_windows.h"
#include "app/state/app_state.h"
#include "app/state/state_store.h"
#include "app/updates/update_notices.h"
#include "base/clock.h"
#include "base/folder_watch.h"
#include "capture/audio_manager.h"
#include "engine/engine.h"
#include "platform/documentation.h"
#include "platform/file_dialogs.h"
#include "platform/system_theme.h"
#include "project/project.h"
#include "view/toasts.h"

#include <atomic>
#include <memory>
#include <optional>

namespace korvel::app {

/// What the application needs of the desktop; tests bring their own.
struct Host {
    const Clock& clock;
    platform::FileDialogs& file_dialogs;
    WakeUp wake_up;                                   ///< Asks for a frame, from any thread.
    platform::Documentation::Browser open_on_desktop; ///< Opens a web address or a file.
    std::shared_ptr<audio::Backend> audio_backend = audio::alsa_backend();
    std::function<std::optional<bool>()> system_prefers_dark = platform::system_prefers_dark; ///< On any thread.
    devices::TableHardware table_hardware = devices::TableHardware::system();
    /// Starts looking for updates; none by default, so that tests reach no service.
    std::function<std::shared_ptr<platform::UpdateHandle>(platform::UpdaterSettings)> start_updater = {};
};

/// Everything that the windows and the assistant work on. It is owned by one thread and draws nothing.
///
/// From `AppState` come the members that are kept between runs: `settings`, `session`, `windows` and `graph_state`.
/// Behaviour lives in functions beside each member's type; "app/lifecycle.h" starts, runs and ends the whole.
struct KorvelApp : Host, AppState {
    /// An application with the default settings and project, whose state will be kept in `state_file`.
    KorvelApp(Host host, StateFile state_file);
    KorvelApp(const KorvelApp&) = delete;
    KorvelApp& operator=(const KorvelApp&) = delete;
    ~KorvelApp();

    /// The open project. After an edit, add what it changed to `editing.changed`, or raise `editing.edit_reported` if
    /// no curve depends on it.
    /// Menus, undo and hand-overs replace it in mid-frame: hold no reference to a driver across them.
    project::Project project;
    AnalysisSettings analysis;

    view::Toasts toasts;
    Notices notices;
    engine::Engine engine;
    capture::AudioManager audio; ///< It works on `settings.audio_settings` itself.
    LoopbackCalibration loopback;
    Editing editing;
    EditState edits;
    SnapshotManager history;
    Saving saving;
    FileReading reading;
    UnsavedGuard guard;
    AssistantStatus assistant;
    ExportDialogs exports;
    StateStore store;
    /// Raised, from the watch's thread, when another window may have saved the state file.
    std::shared_ptr<std::atomic<bool>> state_file_changed = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<FolderWatch> state_file_watch;
    DriverCompanions driver_companions;
    IrSessions ir_sessions{driver_companions};
    SpliceWindows splice_windows{driver_companions};
    RotationTableState rotation_table;
    Dsp3ManagerState dsp3;
    GraphView graphs;
    AnalysisWindows analysis_windows;
    std::optional<project::Driver> copied_driver; ///< Neither stored nor undone; it outlasts the project.
    Appearance appearance;
    UpdateNotices updates;
    BugReportForm bug_report;
    bool verbose_logging = false; ///< Every run starts without.
    platform::Documentation documentation;
    Job<bool> test_signal_warm_up;
    std::optional<Instant> last_log_rotation;

    /// When the next frame is due although nothing happens; worked out anew in every frame.
    FrameRequests frames{clock};

    /// What is kept between runs, as a whole.
    AppState& stored() { return *this; }

    /// What saving the project reads and changes.
    SaveContext save_context() { return project_replacement().files(); }

    /// What the impulse-response windows and their measurements read and change.
    IrWindowContext ir_window_context() {
        return {.project = project,
                .settings = settings,
                .windows = windows,
                .sessions = ir_sessions,
                .editing = editing,
                .engine = engine,
                .toasts = toasts,
                .rotation_table = rotation_table,
                .audio = audio,
                .reading = reading,
                .file_dialogs = file_dialogs,
                .graphs = graphs,
                .frames = frames,
                .clock = clock,
                .wake_up = wake_up,
                .when_computed = once_computed()};
    }

    /// What putting another project in place reads and changes.
    ProjectReplacement project_replacement();

    /// What committing the edits reads and changes.
    CommitContext commit_context() {
        return {.project = project,
                .settings = settings,
                .engine = engine,
                .editing = editing,
                .edits = edits,
                .history = history,
                .analysis = analysis,
                .file = saving.file,
                .toasts = toasts,
                .speaker_graphs = graph_state.speakers,
                .windows = windows,
                .frames = frames,
                .sonogram_window_open = analysis_windows.directivity.open};
    }

    /// Runs work once the edits made so far are computed and committed, as `when_computed` does.
    WhenComputed once_computed();

    /// What the exports of files read and change.
    FileExports file_exports();

    /// What a change to the order of the drivers reads and changes.
    DriverList driver_list();

    /// What undoing and redoing read and change.
    HistoryContext history_context() {
        return {.drivers = driver_list(),
                .analysis = analysis,
                .analysis_windows = analysis_windows,
                .edits = edits,
                .editing = editing,
                .history = history};
    }

    /// What sending a bug report reads and changes.
    BugReportContext bug_report_context() {
        return {.form = bug_report,
                .window = windows.bug_report_window,
                .settings = settings,
                .session = session,
                .project = project,
                .analysis = analysis,
                .engine = engine,
                .wake_up = wake_up};
    }

    /// What the update card and the release notes read and change.
    UpdateContext update_context() {
        return {.updates = updates,
                .session = session,
                .settings = settings,
                .guard = guard,
                .toasts = toasts,
                .frames = frames,
                .wake_up = wake_up,
                .start_updater = start_updater,
                .project = project,
                .analysis = analysis,
                .history = history,
                .file = saving.file};
    }

    /// Where the table of settings reads its values.
    SettingValues setting_values() const { return {settings, appearance, verbose_logging}; }

    /// What changing a setting of the table writes and sets off.
    SettingTargets setting_targets() {
        return {.settings = settings,
                .appearance = appearance,
                .verbose_logging = verbose_logging,
                .project = project,
                .changed = editing.changed,
                .analysis = analysis,
                .directivity = analysis_windows.directivity,
                .clock = clock};
    }

    /// Sees to it that a frame comes no later than `deadline`. Ask again in every frame for as long as it matters.
    void request_frame(Instant deadline) { frames.request(deadline); }
    void request_frame(Duration after = {}) { frames.request(after); }
};

} // namespace korvel::app
