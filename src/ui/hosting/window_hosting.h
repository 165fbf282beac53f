#pragma once

#include "app/filter_windows.h"
#include "app/parts.h"
#include "ui/hosting/windows.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace korvel::ui {

/// One window of a row of the table: `{windows::about}`, or `{windows::speaker_iir, index, name}`.
struct Window {
    WindowRow row;
    std::size_t index = 0; ///< Tells the windows of one row apart; the driver's position, where there is one.
    std::string subject;   ///< Ends the title.

    gui::Id id() const { return row.id.at(index); }
    std::string title() const { return tr(row.title) + subject; }
};

/// What every secondary window shares with the main one. The main window builds it once and hands it to each window.
struct WindowHost {
    app::Editing& editing; ///< Told when the user drags or types in a window.
    std::optional<app::FilterWindow>& focused_filter_window;
    /// Whether a file dialog or a reading keeps the windows from the user.
    std::function<bool()> waiting_for_files;
    /// Runs the first of the application's shortcuts pressed in the current window, and tells whether there was one.
    std::function<bool(gui::Ui&, Shortcuts)> shortcuts;
};

/// Dims the current window and keeps the pointer and the typing from it.
void veil_window(gui::Ui& ui);

/// Shows a window while `open`; call it in every frame. Besides closing it, this hands undo and redo to the main
/// window, holds commits back while the user drags or types in it, keeps `focused_filter_window` and runs its
/// shortcuts, and keeps the window from the user while a file dialog is open. None of that changes the list of drivers,
/// so the body may use a reference that the caller took.
gui::WindowActivity show_window(gui::Ui& ui, const WindowHost& host, const Window& window, bool& open, gui::Body body);

/// The same for a central panel over a footer, which is told whether Enter asks for the main action.
gui::WindowActivity show_dialog_window(gui::Ui& ui, const WindowHost& host, const Window& window, bool& open,
                                       gui::Body content, gui::BodyOf<bool> footer);

/// Opens a window, or brings it to the front when it is open already.
void open_or_focus_window(gui::Ui& ui, const Window& window, bool& open);

} // namespace korvel::ui
