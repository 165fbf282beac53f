#pragma once

#include "app/driver_companion.h"
#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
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

/// The main window's left column: the target DSP's settings, the drivers or the measurement positions of a room, and
/// the global filters. It takes its width off the available space. What it keeps between frames, such as how far its
/// list is scrolled, belongs to the project of that number.
void show_side_panel(gui::Ui& ui, app::KorvelApp& app, std::uint64_t project_number = 0);

} // namespace korvel::ui
