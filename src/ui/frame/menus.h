#pragma once

#include "app/parts.h"
#include "gui/ui.h"
#include "platform/documentation.h"
#include "ui/hosting/project_commands.h"

#include <functional>

namespace korvel::app {
struct Notices;
struct UpdateNotices;
} // namespace korvel::app

namespace korvel::ui {

/// What the menus show and invoke; the main window builds it.
struct MenuTargets {
    CommandTargets acting;
    app::SessionState& session; ///< The recent projects and the open one's path.
    app::Notices& notices;
    view::Toasts& toasts;
    const platform::Documentation::Browser& open_on_desktop;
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
