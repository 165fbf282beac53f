#pragma once

#include "agent/pump.h"
#include "app/frame_clock.h"
#include "app/korvel_app.h"
#include "gui/ui.h"
#include "ui/driver_ir/driver_ir_windows.h"
#include "ui/hosting/window_hosting.h"
#include "ui/settings/settings_window.h"
#include "ui/side_panel/side_panel.h"

namespace korvel::ui {

struct ShortcutTargets;

/// What the shortcuts of every window of `app` act on.
ShortcutTargets shortcut_targets(app::KorvelApp& app);

/// The whole interface: the main window, and the secondary windows that it shows in the course of its frame.
/// A panel or window that has state of its own is a member here, and is shown by one line in "main_window.cpp".
class MainWindow {
public:
    /// The application must outlive the window. The assistant's requests come from `inbox`, or from none.
    explicit MainWindow(app::KorvelApp& app, std::shared_ptr<Channel<agent::LinkRequest>> inbox =
                                                 std::make_shared<Channel<agent::LinkRequest>>());
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    /// Builds one frame, and asks for the next one that the application needs.
    void update(gui::Ui& ui);

    /// Where the assistant's requests are run.
    agent::RequestPump& assistant() { return assistant_; }

private:
    void show_other_windows(gui::Ui& ui);
    void show_central_body(gui::Ui& ui, app::FrameClock& clock);

    app::KorvelApp& app_;
    const WindowHost host_;
    agent::RequestPump assistant_;
    DriverIrWindows ir_windows_{app_.driver_companions};
    ProjectCount projects_{app_.driver_companions};
    SettingsWindow settings_;
};

} // namespace korvel::ui
