#pragma once

#include "agent/reading/reading_tools.h"
#include "agent/tests/support/slice_rig.h"

/// The reading tools called with their own slice of a rig's project, without the application.
namespace korvel::agent {

/// The slice of the rig's project and its commits, with what the reading tools read beside them: how the project's file
/// was opened, what the IR Management windows are doing and the DSP3 manager's send.
inline ReadingToolsSlice reading_slice(SliceRig& rig, const app::SessionState& session,
                                       const app::IrSessions& ir_sessions,
                                       const devices::dsp3::UploadState& dsp3_upload) {
    return {.project = rig.project,
            .settings = rig.settings,
            .engine = rig.engine,
            .session = session,
            .file = rig.file,
            .windows = rig.windows,
            .ir_sessions = ir_sessions,
            .dsp3_upload = dsp3_upload,
            .commits = rig.commits()};
}

} // namespace korvel::agent
