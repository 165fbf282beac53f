#pragma once

#include "app/parts.h"
#include "app/splice/splice_windows.h"
#include "base/clock.h"
#include "base/job.h"
#include "gui/ui.h"
#include "project/driver.h"

#include <functional>

/// What every step of the splicing wizard draws with. A step edits the wizard's copy of the splice, settled for this
/// frame, and tells whether the user changed it: only then does the copy go into the project, so that merely showing
/// a step writes nothing there and takes no undo step.
namespace korvel::ui {

/// What the splicing wizards read and change: their windows, and the parts of the application that their steps use.
struct SpliceContext {
    app::SpliceWindows& windows;
    project::Project& project;
    project::Settings& settings;
    app::Editing& editing;
    engine::Engine& engine;
    capture::AudioManager& audio;
    app::IrSessions& ir_sessions;
    platform::FileDialogs& file_dialogs;
    view::Toasts& toasts;
    app::FrameRequests& frames;
    const Clock& clock;
    const WakeUp& wake_up;
    /// Opens the driver's IR window, or brings it to the front.
    std::function<void(gui::Ui&, std::size_t driver_index)> open_ir_window;
};

struct SpliceStep {
    gui::Ui& ui;
    const SpliceContext& context;
    app::SpliceWindow& window;
    std::size_t driver_index;
    const project::Driver& driver;
    project::SpliceProject& splice; ///< The wizard's copy, which the host stores when the user changed it.

    app::SpliceWindowState& state() const { return window.state; }
};

/// The entry of one step: draws it and tells whether the user changed the splice.
using SpliceStepBody = bool (*)(SpliceStep&);

bool draw_step_elements(SpliceStep& step);    ///< 1. Near-field elements
bool draw_step_geometry(SpliceStep& step);    ///< 2. Enclosure geometry
bool draw_step_positioning(SpliceStep& step); ///< 3. Positioning
bool draw_step_levels(SpliceStep& step);      ///< 4. Levels & sync
bool draw_step_far_field(SpliceStep& step);   ///< 5. Far-field window & predicted level
bool draw_step_blend(SpliceStep& step);       ///< 6. Transition & blend
bool draw_step_finish(SpliceStep& step);      ///< 7. Done

/// Hands an application of the recipe that has finished over to the commit, which lands it, whichever step is shown,
/// and tells the user what became of it once it has landed or was dropped.
void hand_over_step_finish(SpliceStep& step);

} // namespace korvel::ui
