#pragma once

#include "app/analysis_settings.h"
#include "app/analysis_windows.h"
#include "app/commit.h"
#include "app/driver_companion.h"
#include "app/driver_list.h"
#include "app/editing.h"
#include "app/frame_requests.h"
#include "app/graph_view.h"
#include "app/history/snapshot_manager.h"
#include "app/history/undo.h"
#include "app/project_files/saving.h"
#include "app/state/graph_state.h"
#include "app/state/window_state.h"
#include "engine/tests/support/headless_engine.h"
#include "project/project.h"
#include "view/toasts.h"

namespace korvel::app {

/// A project with the engine that computes it and what the application's commit reads and changes, with no
/// application: each frame commits through `commit_frame`, so that an edit, reported in `editing.changed`, becomes
/// its undo step as it does in the window, and undo restores it. The project is put in place as opening one does.
class CommitRig : public engine::fixtures::HeadlessEngine {
public:
    explicit CommitRig(project::Project opened = project::default_project());

    /// Puts another project in place, repaired, with an empty history, and computes it.
    void open(project::Project opened);

    /// One frame of the application's: the commit, the engine's step, and the commit's landing of its work.
    void frame() override;

    /// Runs frames until every edit is committed and every curve final, with the frames that the commit asks for.
    void run_until_at_rest();

    /// Changes the project as a control would, and runs until that is one undo step.
    void edit(FunctionRef<void(project::Project&)> change) override;

    CommitContext commit_context();
    HistoryContext history_context();
    /// No turntable turns here, so no scan is to be ended when a driver moves.
    DriverList driver_list();

    /// The texts of the toasts on show, oldest first.
    std::vector<std::string> toast_texts() const;

    Editing editing;
    EditState edits;
    SnapshotManager history;
    AnalysisSettings analysis;
    FileStanding file;
    view::Toasts toasts;
    GraphStateManager graph_state;
    WindowState windows;
    FrameRequests frames{clock};
    DriverCompanions companions;
    GraphView graphs;
    AnalysisWindows analysis_windows;

private:
    void install();
};

} // namespace korvel::app
