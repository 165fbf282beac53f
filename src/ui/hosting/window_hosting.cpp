#include "ui/hosting/window_hosting.h"

#include "app/korvel_app.h"
#include "ui/hosting/shortcuts.h"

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

gui::WindowActivity noted(app::KorvelApp& app, const Window& window, const gui::WindowActivity& activity) {
    app.editing.pointer_busy |= activity.pointer_held;
    app.editing.text_editing |= activity.editing_text;
    if (window.row.filter)
        app::record_focus(app.graphs.focused_filter_window, {*window.row.filter, window.index},
                          activity.focused && !activity.closed);
    return activity;
}

} // namespace

gui::WindowActivity show_window(gui::Ui& ui, app::KorvelApp& app, const Window& window, bool& open, gui::Body body) {
    return noted(app, window, gui::show_window(ui, hosted(window), open, [&] {
                     handle_viewport_shortcuts(ui, app, window.row.shortcuts);
                     body();
                 }));
}

gui::WindowActivity show_dialog_window(gui::Ui& ui, app::KorvelApp& app, const Window& window, bool& open,
                                       gui::Body content, gui::BodyOf<bool> footer) {
    return noted(app, window, gui::show_dialog_window(ui, hosted(window), open, content, [&](bool enter) {
                     handle_viewport_shortcuts(ui, app, window.row.shortcuts);
                     footer(enter);
                 }));
}

void open_or_focus_window(gui::Ui& ui, const Window& window, bool& open) {
    gui::open_or_focus_window(ui, window.id(), open);
}

} // namespace korvel::ui
