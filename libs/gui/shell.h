#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "gui/image.h"
#include "gui/window.h"

namespace korvel::gui {

class Ui;

struct ShellOptions {
    std::string app_id; ///< Ties the windows to the desktop entry.
    WindowOptions main;
    bool maximized = false;
    Texture icon;
};

/// The application's windows on an X11 or Wayland desktop, and the loop that builds a frame whenever one is called for.
/// The scale is the desktop's; on X11 that is `GDK_SCALE` or else `Xft.dpi`.
class Shell {
public:
    /// Connects to the display and prepares OpenGL. The main window appears with its first frame.
    static Result<Shell> open(const ShellOptions& options);
    Shell(Shell&&) noexcept;
    ~Shell();

    /// Calls `frame` after input, `wake` and `Ui::request_repaint`, also while minimised, until the main window closes.
    /// Fails when the display refused a request in a way that the program cannot go on from: it then returns after
    /// the frame, so that the work can be saved as at the end.
    Status run(const std::function<void(Ui&)>& frame);
    /// Has `save` keep the work when the connection to the display is lost, where the program cannot even finish
    /// the frame: it is called on the interface's thread, from inside whatever call found the loss, and the program
    /// then ends at once with status 1.
    void on_display_lost(std::function<void()> save);
    /// True once after a signal asked for the end, as at logout. That frame also sees the main window's close request.
    bool take_termination_request();
    /// Answers the desktop and drops the user's input; call it now and then while a frame waits.
    void stay_responsive();
    /// The main window as the desktop portal names a parent window ("x11:" and its id); empty on Wayland.
    std::string portal_window_handle() const;

private:
    class Desktop;
    explicit Shell(std::unique_ptr<Desktop> desktop);

    std::unique_ptr<Desktop> desktop_;
};

} // namespace korvel::gui
