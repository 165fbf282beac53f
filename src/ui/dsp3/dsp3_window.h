#pragma once

#include "app/editing.h"
#include "app/parts.h"
#include "base/clock.h"
#include "gui/ui.h"

namespace korvel::app {
struct Dsp3ManagerState;
}

namespace korvel::ui {

struct WindowHost;

/// Shows the Hypex DSP Manager while it is open and its link exists; the project and its curves are what it sends,
/// once `when_computed` has them computed.
void show_dsp3_manager_window(gui::Ui& ui, const WindowHost& host, app::Dsp3ManagerState& state,
                              const project::Project& project, const engine::Engine& engine,
                              const app::WhenComputed& when_computed, const Clock& clock);

} // namespace korvel::ui
