#pragma once

#include "app/history/undo.h"
#include "app/project_files/opening.h"
#include "gui/ui.h"
#include "platform/documentation.h"

#include <functional>

namespace korvel::app {
struct UpdateNotices;
} // namespace korvel::app

namespace korvel::ui {

/// What the menus show and invoke; the main window builds it.
struct MenuTargets {
    app::ProjectReplacement replacing; ///< The project with its views and windows, and what replaces it.
    app::HistoryContext history;
    platform::Documentation& documentation;
    const platform::Documentation::Browser& open_on_desktop;
    const Clock& clock;
    app::UpdateNotices& updates;
    bool& bug_report_open;
    bool& dsp3_manager_open;
    std::function<void(gui::Ui&)> export_menu; ///< The entries of the Export menu.
};

/// The entries of the File menu.
void file_menu(gui::Ui& ui, const MenuTargets& menus);

/// The entries of the Edit menu.
void edit_menu(gui::Ui& ui, const MenuTargets& menus);

/// The entries of the View menu, which a room calibration has.
void view_menu(gui::Ui& ui, const MenuTargets& menus);

/// The entries of the Help menu.
void help_menu(gui::Ui& ui, const MenuTargets& menus);

} // namespace korvel::ui
