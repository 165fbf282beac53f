#include "ui/hosting/window_hosting.h"

#include "app/editing.h"
#include "app/graph_view.h"

namespace korvel::ui {
namespace {

gui::HostedWindow hosted(const Window& window) {
    const WindowRow& row = window.row;
    return {.id = window.id(),
            .options = {.title = window.title(),
                        .size = row.size,
                        .min_size = row.min_size,
                        .max_size = row.max_size,
                        .resizable = row.sizing != Sizing::Dialog,
                        .fit_height = row.sizing != Sizing::Free,
                        .centered = row.sizing == Sizing::Dialog || row.sizing == Sizing::ResizableDialog,
                        .always_on_top = row.always_on_top},
            .close_key = row.close_key};
}

gui::WindowActivity noted(const WindowHost& host, const Window& window, const gui::WindowActivity& activity) {
    host.editing.pointer_busy |= activity.pointer_held;
    host.editing.text_editing |= activity.editing_text;
    if (window.row.filter)
        app::record_focus(host.focused_filter_window, {*window.row.filter, window.index},
                          activity.focused && !activity.closed);
    return activity;
}

/// Keeps the windows from the user while a file dialog is open over them.
void veil_while_choosing_files(gui::Ui& ui, const WindowHost& host) {
    if (host.waiting_for_files())
        veil_window(ui);
}

} // namespace

void veil_window(gui::Ui& ui) {
    const gui::Rect window = ui.window_rect();
    ui.overlay("window_veil", {.position = window.min, .level = gui::Level::Popup}, [&] {
        ui.painter().fill(ui.allocate(window.size(), gui::Sense::Hover).rect, gui::Color{0, 0, 0, 110});
    });
    if (ui.editing_text())
        ui.set_focus(gui::Id());
}

gui::WindowActivity show_window(gui::Ui& ui, const WindowHost& host, const Window& window, bool& open, gui::Body body) {
    return noted(host, window, gui::show_window(ui, hosted(window), open, [&] {
                     host.shortcuts(ui, window.row.shortcuts);
                     body();
                     veil_while_choosing_files(ui, host);
                 }));
}

gui::WindowActivity show_dialog_window(gui::Ui& ui, const WindowHost& host, const Window& window, bool& open,
                                       gui::Body content, gui::BodyOf<bool> footer) {
    return noted(host, window, gui::show_dialog_window(ui, hosted(window), open, content, [&](bool enter) {
                     host.shortcuts(ui, window.row.shortcuts);
                     footer(enter && !host.waiting_for_files());
                     veil_while_choosing_files(ui, host);
                 }));
}

void open_or_focus_window(gui::Ui& ui, const Window& window, bool& open) {
    gui::open_or_focus_window(ui, window.id(), open);
}

} // namespace korvel::ui
