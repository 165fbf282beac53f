#pragma once

#include "gui/ui.h"

namespace korvel::gui {

/// The row of menus at the top of a window; other widgets may follow the menus in it.
Response menu_bar(Ui& ui, Body contents);
/// A menu: a title in the menu bar, a submenu inside another menu, a button that drops it down anywhere else.
Response menu(Ui& ui, std::string_view title, Body entries);

struct MenuItemOptions {
    std::string_view shortcut; ///< Shown on the right, such as "Ctrl+S".
    bool enabled = true;
    bool checked = false;
    bool keep_open = false;
};

/// An entry of a menu. A click closes the menu.
Response menu_item(Ui& ui, std::string_view text, const MenuItemOptions& options = {});

/// A panel under `opener` that a click on it opens, and a click elsewhere or Escape closes; returns whether it is open.
bool popup_below(Ui& ui, const Response& opener, Body contents);

} // namespace korvel::gui
