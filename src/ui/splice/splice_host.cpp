#include "ui/splice/splice_host.h"

#include "app/editing.h"
#include "app/frame_requests.h"
#include "app/splice/splice_capture.h"
#include "app/splice/splice_edits.h"
#include "capture/audio_manager.h"
#include "gui/gui.h"
#include "project/settings/settings.h"
#include "ui/hosting/window_hosting.h"
#include "ui/splice/splice_frame.h"
#include "view/toasts.h"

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

void show_splice_window(gui::Ui& ui, const WindowHost& host, const SpliceContext& context, app::SpliceWindow& window) {
    const std::size_t index = window.driver_index;
    const project::Driver& driver = context.project.speakers.at(index);
    window.state.enclosure_name = enclosure_name(context.project, driver);

    // The wizard draws a settled copy of the splice, and only the user's edits put it in place.
    project::SpliceProject& splice = app::take_shown_splice(window, context.project);
    bool changed = app::poll_element_capture(
        {context.project, context.settings.audio_settings, context.audio, context.toasts}, window, splice);
    app::settle_shown_splice(window, context.project);
    window.spl_panel.poll(context.audio, context.clock.now(), context.toasts);
    if (window.capture.measuring())
        context.frames.request(std::chrono::milliseconds(50));

    bool open = window.open;
    const Window shown{splice_row, index};
    show_window(ui, host, shown, open, [&] {
        gui::themed_central_panel(ui, [&] {
            SpliceStep step{ui, context, window, index, driver, splice};
            changed |= show_splice_wizard(step);
        });
    });
    window.state.step = splice.wizard_step;
    if (changed) {
        // Settled again over the edit, the copy goes in as the next frame will show it.
        app::settle_shown_splice(window, context.project);
        context.editing.changed |= app::store_nearfield_splice(context.project, index, splice);
    }
    if (!open)
        app::close_splice_window(window);
}

} // namespace

gui::Id splice_window_id(std::size_t driver_index) {
    return Window{splice_row, driver_index}.id();
}

void open_splice_wizard(gui::Ui& ui, app::SpliceWindows& windows, const project::Project& project,
                        app::FrameRequests& frames, std::size_t driver_index) {
    const bool was_open = app::splice_window_open(windows, driver_index);
    app::open_splice_window(windows, project, driver_index);
    if (was_open)
        ui.focus_window(splice_window_id(driver_index));
    frames.request();
}

void show_splice_windows(gui::Ui& ui, const WindowHost& host, const SpliceContext& context) {
    app::SpliceWindows& windows = context.windows;
    windows.follow_drivers(context.project.speakers);
    for (const auto& window : windows.all())
        if (window->open)
            show_splice_window(ui, host, context, *window);
    windows.drop_closed();
}

} // namespace korvel::ui
