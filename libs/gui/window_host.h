#pragma once

#include "gui/ui.h"

namespace korvel::gui {

/// What closes a secondary window besides its close button.
/// The key that closes a secondary window besides its close button. A question closes on Escape as well as Ctrl+W.
enum class CloseKey { None, CtrlW, CtrlWUnlessTyping, Escape, CtrlWOrEscape };

/// One row of a table of secondary windows.
struct HostedWindow {
    Id id;
    WindowOptions options;
    CloseKey close_key = CloseKey::CtrlW;
};

/// What the user did with a secondary window in this frame.
struct WindowActivity {
    bool closed = false;
    bool focused = false;      ///< The desktop gives it the keyboard.
    bool pointer_held = false; ///< A pointer button is down in it.
    bool dragging = false;
    bool widget_focused = false;
    bool editing_text = false;
};

/// Shows a secondary window while `open`. Its close button or key clears `open`, and the body is then not run.
/// Ctrl+Z outside a text field is handed to the main window (`take_history_request`).
WindowActivity show_window(Ui& ui, const HostedWindow& window, bool& open, Body body);

/// Shows a window made of a footer and a central panel. The footer is told whether Enter asks for the main action.
WindowActivity show_dialog_window(Ui& ui, const HostedWindow& window, bool& open, Body content, BodyOf<bool> footer);

/// Opens a window, or brings it to the front when it is open already.
void open_or_focus_window(Ui& ui, Id id, bool& open);

enum class HistoryRequest { Undo, Redo };

/// The undo or redo that was asked for in a secondary window, once.
std::optional<HistoryRequest> take_history_request(Ui& ui);

} // namespace korvel::gui
