#include "gui/window_host.h"

#include <utility>

#include "gui/core/context.h"
#include "gui/widgets/containers.h"

namespace korvel::gui {
namespace {

bool close_key_pressed(Ui& ui, CloseKey key) {
    switch (key) {
    case CloseKey::CtrlW: return ui.input().take_key(Key::W, Chord::Ctrl).has_value();
    case CloseKey::CtrlWUnlessTyping: return !ui.has_focus() && ui.input().take_key(Key::W, Chord::Ctrl);
    case CloseKey::Escape: return !ui.editing_text() && ui.input().take_key(Key::Escape);
    case CloseKey::CtrlWOrEscape:
        return close_key_pressed(ui, CloseKey::CtrlW) || close_key_pressed(ui, CloseKey::Escape);
    case CloseKey::None: break;
    }
    return false;
}

void forward_history_keys(Ui& ui) {
    if (ui.editing_text())
        return;
    if (const auto modifiers = ui.input().take_key(Key::Z, Chord::Ctrl))
        ui.context().history_request = modifiers->shift ? HistoryRequest::Redo : HistoryRequest::Undo;
}

/// Enter in a field first ends the typing, and asks for the main action in the pass after, which sees the value.
bool enter_confirms(Ui& ui) {
    const Window& window = ui.context().window();
    return window.submitted_pass + 1 == window.pass ||
           (!ui.has_focus() && !ui.popup_open() && ui.input().key_pressed(Key::Enter));
}

} // namespace

WindowActivity show_window(Ui& ui, const HostedWindow& window, bool& open, Body body) {
    WindowActivity activity;
    if (!open)
        return activity;
    ui.window(window.id, window.options, [&] {
        forward_history_keys(ui);
        if (ui.close_requested() || close_key_pressed(ui, window.close_key))
            open = false;
        else
            body();
        if (!open)
            return ui.request_relayout();
        activity = {.focused = ui.window_info().focused,
                    .pointer_held = ui.input().any_down(),
                    .dragging = ui.input().dragging && ui.input().any_down(),
                    .widget_focused = ui.has_focus(),
                    .editing_text = ui.editing_text()};
    });
    activity.closed = !open;
    return activity;
}

WindowActivity show_dialog_window(Ui& ui, const HostedWindow& window, bool& open, Body content, BodyOf<bool> footer) {
    return show_window(ui, window, open, [&] {
        themed_footer_panel(ui, [&] { footer(enter_confirms(ui)); });
        // The footer's action may have taken away what the content shows.
        if (open)
            themed_central_panel(ui, content);
    });
}

void open_or_focus_window(Ui& ui, Id id, bool& open) {
    if (std::exchange(open, true))
        ui.focus_window(id);
}

std::optional<HistoryRequest> take_history_request(Ui& ui) {
    return std::exchange(ui.context().history_request, std::nullopt);
}

} // namespace korvel::gui
