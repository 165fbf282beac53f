#include "ui/tests/support/test_window.h"

#include "app/commit.h"
#include "app/tests/support/project_in_place.h"
#include "base/language.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace korvel::ui {

TestWindow::TestWindow(const gui::DriverOptions& options)
    : gui::Driver([this](gui::Ui& ui) { build_frame(ui); }, options) {
    app.appearance.theme = options.dark ? app::ThemePreference::Dark : app::ThemePreference::Light;
    frame();
}

void TestWindow::build_frame(gui::Ui& ui) {
    // Rounded up, so that a frame that was asked for at a deadline does not come a nanosecond before it.
    const std::chrono::duration<double> passed(ui.time() - std::exchange(frame_time_s, ui.time()));
    app.time.advance(std::chrono::ceil<Duration>(passed));
    window.update(ui);
    if (after_update)
        after_update();
}

void TestWindow::run_until_at_rest() {
    app::repeat_until([&] {
        frame();
        // While workers are busy time stands still, or a slow machine would see other toasts than a fast one.
        if (!app.engine.recompute_busy() && (app.engine.next_deadline() || app.edits.snapshot_pending))
            advance(0.05);
        return app::at_rest(app);
    });
    frame();
}

void TestWindow::open(project::Project project) {
    app::apply_project_data(app.project_replacement(), std::move(project));
    run_until_at_rest();
}

void TestWindow::menu(std::initializer_list<std::string_view> entries) {
    use_window(gui::main_window);
    for (const std::string_view entry : entries)
        click(entry);
}

std::vector<std::string> TestWindow::clipped_labels_in_both_languages() {
    std::vector<std::string> clipped;
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        frame();
        std::ranges::copy(clipped_labels(), std::back_inserter(clipped));
    }
    set_language(Language::English);
    frame();
    return clipped;
}

} // namespace korvel::ui
