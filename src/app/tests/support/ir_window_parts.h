#pragma once

#include "app/file_reading.h"
#include "app/measurements/ir_session.h"
#include "app/measurements/ir_window.h"
#include "app/rotation_table/table_state.h"
#include "app/tests/support/commit_rig.h"
#include "audio/tests/support/virtual_backend.h"
#include "capture/audio_manager.h"
#include "platform/tests/support/scripted_dialogs.h"

#include <memory>

namespace korvel::app {

/// What a driver's impulse-response window works on beside a `CommitRig`'s members: a sound card with both channels
/// looped back (`sound` rewires it), the windows' sessions, the turntable, the files being read and dialogs with
/// prepared answers.
struct IrWindowParts {
    explicit IrWindowParts(CommitRig& rig);

    /// What the window and its measurements read and change.
    IrWindowContext context();

    /// What each frame polls of them before its commit: the files read and the dialogs answered, the sound card and
    /// the SPL panels.
    void poll();

    CommitRig& rig;
    const WakeUp wake_up = [] {};
    std::shared_ptr<audio::VirtualBackend> sound = std::make_shared<audio::VirtualBackend>();
    capture::AudioManager audio;
    IrSessions ir_sessions;
    RotationTableState rotation_table;
    FileReading reading;
    platform::ScriptedDialogs dialogs;
};

/// The commit rig with the window's parts, whose frames poll the sound card and take in the captures that have ended
/// before they commit, as the application's do.
struct CaptureRig : CommitRig {
    void frame() override;

    IrWindowParts parts{*this};
};

} // namespace korvel::app
