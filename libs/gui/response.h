#pragma once

#include <string_view>

#include "gui/body.h"
#include "gui/input.h"

namespace korvel::gui {

class Ui;

/// What a widget reacts to. Where such widgets overlap, the smallest one under the pointer gets it.
enum class Sense {
    Hover,
    Click, ///< Also reached with Tab, and clicked with Enter or Space.
    Drag,  ///< Clicks and drags.
    Edit,  ///< Clicks and drags, and is reached with Tab; the widget reads its own keys.
};

/// What happened to a widget in this frame. A disabled widget can be hovered, and nothing else.
struct Response {
    Ui* ui = nullptr;
    Id id;
    Rect rect;
    bool enabled = true;
    bool contains_pointer = false; ///< The pointer is over the visible part of `rect`, whichever widget has it.
    bool hovered = false;
    bool pressed = false; ///< A button went down on it in this frame.
    bool held = false;
    bool clicked = false;
    bool double_clicked = false;
    bool secondary_clicked = false;
    bool drag_started = false;
    bool dragged = false;
    bool drag_ended = false;
    MouseButton button = MouseButton::Primary; ///< The one that presses or drags.
    Vec2 drag_delta;
    bool focused = false;
    bool lost_focus = false;
    bool submitted = false; ///< Enter ended the typing.
    bool edits_value = false;
    bool changed = false;

    /// Whether a widget that edits a value changed it, or any other widget was clicked.
    operator bool() const { return edits_value ? changed : clicked; }
    bool dragged_by(MouseButton which) const { return dragged && button == which; }
    /// Whether an edit is over: a drag ended, or the value changed without one.
    bool committed() const { return drag_ended || (changed && !dragged); }

    /// Shows a text while the pointer rests on the widget, enabled or not. An empty text shows nothing.
    Response tooltip(std::string_view text) const;
    Response tooltip(Body contents) const;
    /// A tooltip with a "Documentation" button; that button and F1 open `anchor` ("page#section").
    Response on_hover_help(std::string_view text, std::string_view anchor) const;
    /// Tells why the widget is disabled, in place of any other tooltip; nothing while it is enabled. With an anchor, a
    /// "Documentation" button and F1 open it, as with `on_hover_help`.
    Response disabled_tooltip(std::string_view reason, std::string_view anchor = {}) const;
    /// The shape of the pointer over the widget.
    Response cursor(Cursor shape) const;
    /// The menu that a secondary click on the widget opens; returns whether it is open.
    bool context_menu(Body entries) const;
};

} // namespace korvel::gui
