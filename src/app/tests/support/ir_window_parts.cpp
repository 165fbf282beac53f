#include "app/tests/support/ir_window_parts.h"

#include "app/calibration/spl_panel.h"
#include "app/measurements/driver_capture.h"

#include <stdexcept>

namespace korvel::app {

IrWindowParts::IrWindowParts(CommitRig& rig)
    : rig(rig), audio(rig.settings.audio_settings, sound, rig.clock, wake_up), ir_sessions(rig.companions) {
    if (!audio.refresh_devices())
        throw std::runtime_error("the virtual sound card is not listed");
}

IrWindowContext IrWindowParts::context() {
    return {.project = rig.project,
            .settings = rig.settings,
            .windows = rig.windows,
            .sessions = ir_sessions,
            .editing = rig.editing,
            .engine = rig.engine,
            .toasts = rig.toasts,
            .rotation_table = rotation_table,
            .audio = audio,
            .reading = reading,
            .file_dialogs = dialogs,
            .graphs = rig.graphs,
            .frames = rig.frames,
            .clock = rig.clock,
            .wake_up = wake_up,
            .when_computed = [&rig = rig](std::function<void()> work) {
                when_computed(rig.commit_context(), std::move(work));
            }};
}

void IrWindowParts::poll() {
    deliver_files(dialogs, reading, rig.editing, rig.frames, rig.toasts);
    audio.update();
    poll_spl_panels(ir_sessions, audio, rig.clock, rig.toasts);
}

void CaptureRig::frame() {
    parts.poll();
    poll_driver_captures(parts.context());
    CommitRig::frame();
}

} // namespace korvel::app
