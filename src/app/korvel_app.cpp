#include "app/korvel_app.h"

#include "app/history/undo.h"

namespace korvel::app {
namespace {

constexpr view::Id clipping_toasts{"clipping_warnings"};

engine::ToastSink clipping_toast_sink(view::Toasts& toasts) {
    return [&toasts](const std::vector<std::string>& warnings) {
        toasts.dismiss(clipping_toasts);
        for (const std::string& warning : warnings)
            toasts.add({.kind = view::ToastKind::Warning, .text = warning, .owner = clipping_toasts});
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

} // namespace korvel::app
