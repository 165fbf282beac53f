#include "ui/splice/splice_host.h"

#include "app/korvel_app.h"
#include "app/splice/splice_capture.h"
#include "app/splice/splice_edits.h"
#include "gui/gui.h"
#include "project/enclosures.h"
#include "ui/hosting/window_hosting.h"
#include "ui/splice/splice_frame.h"

namespace korvel::ui {
namespace {

constexpr WindowRow splice_row{
    .id = "nf_splice_viewport_",
    .title = {"Near-field / Far-field Splicing", "Raccordement champ proche / champ lointain"},
    .size = {980, 980},
    .min_size = {500, 600},
    .close_key = gui::CloseKey::CtrlWUnlessTyping,
    .shortcuts = Shortcuts::Commands};

std::optional<std::string> enclosure_name(const project::Project& project, const project::Driver& driver) {
    if (!driver.enclosure_id)
        return std::nullopt;
    const project::Enclosure* enclosure = project.speaker_geometry.find_enclosure(*driver.enclosure_id);
    return enclosure ? std::optional(enclosure->name) : std::nullopt;
}

/// Puts the user's edits of this frame in place through the splice's one road, which takes them as one undo step.
/// `before` is the splice as the frame found it, so that the radiators whose elements were removed go too.
void store_edits(app::KorvelApp& app, std::size_t driver_index, std::optional<project::SpliceProject> before) {
    project::Driver& driver = app.project.speakers.at(driver_index);
    project::SpliceProject edited = std::move(*driver.nearfield_splice);
    driver.nearfield_splice = std::move(before);
    app::store_nearfield_splice(app, driver_index, std::move(edited));
}

void show_splice_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app, app::SpliceWindow& window) {
    const std::size_t index = window.driver_index;
    project::Driver& driver = app.project.speakers.at(index);
    window.state.enclosure_name = enclosure_name(app.project, driver);

    // What the wizard writes by itself, such as the record it starts with or the enclosure's shape, is no edit of the
    // user's: it takes no undo step of its own, and goes along with the next edit.
    std::optional<project::SpliceProject> before = driver.nearfield_splice;
    project::SpliceProject& splice = app::start_nearfield_splice(driver);
    project::resolve_enclosure_geometry(splice, app.project.speaker_geometry, driver.enclosure_id, driver.radiators);
    if (!before)
        before = splice;

    bool changed = app::poll_element_capture(app, window);
    window.spl_panel.poll(app.audio, app.clock.now(), app.toasts);
    if (window.capture.measuring())
        app.request_frame(std::chrono::milliseconds(50));

    bool open = window.open;
    const Window shown{splice_row, index};
    show_window(ui, host, shown, open, [&] {
        gui::themed_central_panel(ui, [&] {
            SpliceStep step{ui, app, window, index, driver, splice};
            changed |= show_splice_wizard(step);
        });
    });
    if (changed)
        store_edits(app, index, std::move(before));
    if (!open)
        app::close_splice_window(window);
}

} // namespace

gui::Id splice_window_id(std::size_t driver_index) {
    return Window{splice_row, driver_index}.id();
}

void open_splice_wizard(gui::Ui& ui, app::KorvelApp& app, std::size_t driver_index) {
    const bool was_open = app::splice_window_open(app.splice_windows, driver_index);
    app::open_splice_window(app.splice_windows, app.project, driver_index);
    if (was_open)
        ui.focus_window(splice_window_id(driver_index));
    app.request_frame();
}

void show_splice_windows(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app) {
    app::SpliceWindows& windows = app.splice_windows;
    windows.follow_drivers(app.project.speakers);
    for (const auto& window : windows.all())
        if (window->open)
            show_splice_window(ui, host, app, *window);
    windows.drop_closed();
}

} // namespace korvel::ui
