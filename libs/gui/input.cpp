#include "gui/input.h"

namespace korvel::gui {
namespace {

bool matches(const KeyPress& press, Key key, Chord chord) {
    if (press.key != key)
        return false;
    switch (chord) {
    case Chord::Plain: return press.modifiers == Modifiers{};
    case Chord::NoCtrl: return !press.modifiers.ctrl;
    case Chord::Ctrl: return press.modifiers.ctrl;
    case Chord::Any: break;
    }
    return true;
}

} // namespace

bool Input::any_down() const {
    return std::ranges::any_of(buttons, &ButtonState::down);
}

bool Input::any_pressed() const {
    return std::ranges::any_of(buttons, &ButtonState::pressed);
}

bool Input::key_pressed(Key key, Chord chord) const {
    return std::ranges::any_of(keys, [&](const KeyPress& press) { return matches(press, key, chord); });
}

std::optional<Modifiers> Input::take_key(Key key, Chord chord) {
    std::optional<Modifiers> last;
    std::erase_if(keys, [&](const KeyPress& press) {
        if (!matches(press, key, chord))
            return false;
        last = press.modifiers;
        return true;
    });
    return last;
}

} // namespace korvel::gui
