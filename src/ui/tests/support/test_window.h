#pragma once

#include "app/tests/support/test_app.h"
#include "gui/tests/support/driver.h"
#include "ui/frame/main_window.h"

#include <functional>

namespace korvel::ui {

/// What the driver of a `TestWindow` drives.
struct TestInterface {
    /// A job that ends asks the driver for a frame, as it asks the desktop.
    app::TestApp app{std::nullopt, 0, gui::wake};
    MainWindow window{app};
    /// The driver's time at the last frame, which the application's clock follows. It is here, before the driver,
    /// because the driver builds its first frame as it is made.
    double frame_time_s = 0;
    /// Called after each run of the main window's update, to look at what it left; a frame whose layout settles late
    /// runs it more than once.
    std::function<void()> after_update;
};

/// The whole interface on a `TestApp`, without a display, used through the members of `gui::Driver`:
///
///     TestWindow korvel;
///     korvel.menu({"File", "New Project", "Room Calibration"});
///     korvel.run_until_at_rest();
///     EXPECT_TRUE(korvel.app.project.is_room_calibration());
///
/// The application's clock moves with the driver's time.
class TestWindow : public TestInterface, public gui::Driver {
public:
    explicit TestWindow(const gui::DriverOptions& options = {});

    /// Builds frames until every edit is committed, every curve final and every save answered.
    void run_until_at_rest();

    /// Makes this the open project, untitled and with an empty history, and runs until at rest.
    void open(project::Project project);

    /// Clicks its way down the menus of the main window.
    void menu(std::initializer_list<std::string_view> entries);

    /// The labels cut short in English and in French, one frame each; the window is in English again afterwards.
    std::vector<std::string> clipped_labels_in_both_languages();

private:
    void build_frame(gui::Ui& ui);
};

} // namespace korvel::ui
