#pragma once

#include "app/tests/support/test_app.h"
#include "gui/testing/driver.h"
#include "ui/frame/main_window.h"

namespace korvel::ui {

/// What the driver of a `TestWindow` drives.
struct TestInterface {
    app::TestApp app;
    MainWindow window{app};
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

    double time_s_ = 0;
};

} // namespace korvel::ui
