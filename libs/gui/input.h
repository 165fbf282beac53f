#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gui/geometry.h"

namespace korvel::gui {

enum class MouseButton { Primary, Secondary, Middle };

/// The shape of the pointer.
enum class Cursor { Arrow, Text, Hand, Help, Grab, Grabbing, Copy, Crosshair, Move, ResizeHorizontal, ResizeVertical };

// clang-format off
/// A key, by what is printed on it. Letters and digits have their ASCII code.
enum class Key {
    None = 0, Space = ' ', Plus = '+', Comma = ',', Minus = '-', Period = '.',
    Digit0 = '0', Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    A = 'A', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Enter = 256, Escape, Tab, Backspace, Delete, Left, Right, Up, Down, Home, End, PageUp, PageDown, F1,
};
// clang-format on

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const Modifiers&) const = default;
};

/// Which modifiers a shortcut wants.
enum class Chord {
    Any,
    Plain,  ///< None at all.
    NoCtrl, ///< Shift and Alt are not looked at.
    Ctrl,   ///< Shift and Alt are not looked at.
};

/// A key that went down or repeated, or (with `Key::None`) text that was typed.
struct KeyPress {
    Key key = Key::None;
    Modifiers modifiers;
    std::string text;
};

/// What happened to one pointer button.
struct ButtonState {
    bool down = false;
    bool pressed = false;  ///< Went down in this frame.
    bool released = false; ///< Went up in this frame.
};

/// Points that one notch of the wheel scrolls.
inline constexpr float points_per_notch = 50;
/// What one notch of the wheel magnifies a view that it zooms.
inline constexpr float zoom_per_notch = 1.2f;

/// The magnification that the wheel asks of a view that it zooms, for `points` of scrolling: as much as with Ctrl.
inline float wheel_zoom(float points) {
    return std::pow(zoom_per_notch, points / points_per_notch);
}

/// Two axes, each of which a use of the wheel concerns or not.
struct WheelAxes {
    bool x = false;
    bool y = false;
};

/// What the user did in one window since its last frame.
struct Input {
    std::optional<Vec2> pointer; ///< Absent while the pointer is outside the window and no button is held.
    Vec2 last_pointer;           ///< Where the pointer is, or was last seen.
    Vec2 pointer_delta;
    Vec2 press_origin;     ///< Where the latest press began.
    int click_count = 0;   ///< 2 for the second press of a double click, and so on.
    bool dragging = false; ///< A button is held and the pointer has moved too far for a click.
    std::array<ButtonState, 3> buttons;
    Vec2 scroll;    ///< Points by which the content should move; Shift turns the wheel sideways.
    float zoom = 1; ///< Ctrl and the wheel, which scrolls nothing; above 1 to magnify.
    Modifiers modifiers;
    std::vector<KeyPress> keys;
    std::vector<std::string> dropped_files;

    const ButtonState& button(MouseButton which = MouseButton::Primary) const { return buttons[std::size_t(which)]; }
    bool any_down() const;
    bool any_pressed() const;

    /// Whether the key was pressed in this frame and nobody took it.
    bool key_pressed(Key key, Chord chord = Chord::Any) const;
    /// Removes the presses of a key, so that nothing drawn later sees them; gives the modifiers of the last one.
    std::optional<Modifiers> take_key(Key key, Chord chord = Chord::Any);
};

} // namespace korvel::gui
