#pragma once

#include "view/toasts.h"

namespace korvel::gui {

class Ui;

using view::default_toast_seconds;
using view::Toast;
using view::ToastKind;
using view::Toasts;
using view::until_closed;

/// Draws the toasts in the bottom right corner of the current window, above its footer, and drops those whose time is
/// over.
void show_toasts(Ui& ui, Toasts& toasts);

/// Shows them in this frame where the user works: in the window that has the keyboard, unless that is a dialog, which
/// leaves the main window's corner in sight, or a window too small to hold them; else in the main window. Call it in
/// the main window before the others are shown.
void show_toasts_in_front_window(Ui& ui, Toasts& toasts);

} // namespace korvel::gui
