#include "app/korvel_app.h"

#include "app/commit.h"
#include "app/history/undo.h"
#include "app/measurements/auto_scan.h"

namespace korvel::app {
namespace {

constexpr view::Id clipping_toasts{"clipping_warnings"};

engine::ToastSink clipping_toast_sink(view::Toasts& toasts) {
    return [&toasts](const std::vector<Phrase>& warnings) {
        toasts.dismiss(clipping_toasts);
        for (const Phrase& warning : warnings)
            toasts.add({.kind = view::ToastKind::Warning, .words = warning, .owner = clipping_toasts});
    };
}

} // namespace

KorvelApp::KorvelApp(Host host, StateFile state_file)
    : Host(std::move(host)), toasts(wake_up), engine(project, settings, {clock, wake_up, clipping_toast_sink(toasts)}),
      audio(settings.audio_settings, audio_backend, clock, wake_up), saving{.worker = project::SaveWorker(wake_up)},
      store(std::move(state_file)), documentation(open_on_desktop, platform::maker_addresses().documentation, wake_up) {
    reset_snapshots(history, project, analysis);
}

KorvelApp::~KorvelApp() = default;

ProjectReplacement KorvelApp::project_replacement() {
    return {.project = project,
            .analysis = analysis,
            .settings = settings,
            .session = session,
            .saving = saving,
            .edits = edits,
            .editing = editing,
            .history = history,
            .engine = engine,
            .reading = reading,
            .guard = guard,
            .file_dialogs = file_dialogs,
            .notices = notices,
            .toasts = toasts,
            .frames = frames,
            .windows = windows,
            .graphs = graphs,
            .analysis_windows = analysis_windows,
            .graph_state = graph_state,
            .exports = exports,
            .driver_companions = driver_companions,
            .test_signal_warm_up = test_signal_warm_up,
            .wake_up = wake_up,
            .drop_scan = [this](std::size_t index) { drop_auto_scan(ir_window_context(), index); },
            .stop_scans_for_exit = [this] { stop_auto_scans_for_exit(rotation_table, project, ir_sessions); }};
}

FileExports KorvelApp::file_exports() {
    return {.project = project,
            .engine = engine,
            .session = session,
            .exports = exports,
            .file_dialogs = file_dialogs,
            .notices = notices,
            .toasts = toasts,
            .when_computed = once_computed()};
}

WhenComputed KorvelApp::once_computed() {
    return [this](std::function<void()> work) { when_computed(commit_context(), std::move(work)); };
}

DriverList KorvelApp::driver_list() {
    return project_replacement().drivers();
}

} // namespace korvel::app
