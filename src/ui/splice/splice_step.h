#pragma once

#include "app/splice/splice_windows.h"
#include "gui/ui.h"
#include "project/driver.h"

namespace korvel::app {
struct KorvelApp;
}

/// What every step of the splicing wizard draws with. A step edits the splice in place and tells whether the user
/// changed it; what it writes by itself (a default it fills in, a value it keeps in range) it does not report, so that
/// merely showing a step takes no undo step.
namespace korvel::ui {

struct SpliceStep {
    gui::Ui& ui;
    app::KorvelApp& app;
    app::SpliceWindow& window;
    std::size_t driver_index;
    project::Driver& driver;
    project::SpliceProject& splice;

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

/// Lands an application of the recipe that has finished, whichever step is shown; tells whether it changed the
/// measurements.
bool land_step_finish(SpliceStep& step);

} // namespace korvel::ui
