#pragma once

#include "app/driver_companion.h"
#include "app/parts.h"
#include "gui/ui.h"
#include "project/change.h"
#include "ui/side_panel/panel_action.h"

#include <optional>

namespace korvel::project {
struct Driver;
}

namespace korvel::ui {

/// Counts the projects that were put in place, so that each shows the side panel as a new one: its list from the top.
class ProjectCount : public app::DriverCompanion {
public:
    using DriverCompanion::DriverCompanion;
    std::uint64_t value() const { return count_; }

private:
    void driver_removed(std::size_t) override {}
    void drivers_swapped(std::size_t, std::size_t) override {}
    void project_replaced() override { ++count_; }

    std::uint64_t count_ = 0;
};

/// What the side panel's controls did in a frame.
struct PanelOutcome {
    project::Change changed = project::Change::None; ///< By the edits of the project's fields.
    std::optional<PanelAction> action;               ///< Beyond them, for `dispatch_panel_action`.
};

/// The main window's left column: the target DSP's settings, the drivers or the measurement positions of a room, and
/// the global filters. It takes its width off the available space. What it keeps between frames, such as how far its
/// list is scrolled, belongs to the project of that number. It returns what its edits of the project's fields changed,
/// and what a control asked for beyond them, for `dispatch_panel_action` once the panel is drawn.
PanelOutcome show_side_panel(gui::Ui& ui, project::Project& project, const project::Settings& settings,
                             const std::optional<project::Driver>& copied_driver, std::uint64_t project_number = 0);

} // namespace korvel::ui
