#include "gui/core/input_queue.h"

#include "base/overloaded.h"

#include <algorithm>

namespace korvel::gui {
namespace {

constexpr float drag_threshold = 4;

void turn_wheel(Input& input, Vec2 notches) {
    if (input.modifiers.ctrl)
        input.zoom *= wheel_zoom(notches.y * points_per_notch);
    else if (input.modifiers.shift)
        input.scroll.x += (notches.x + notches.y) * points_per_notch;
    else
        input.scroll += notches * points_per_notch;
}

/// Whether an event may move the keyboard to another widget or run a command, and so needs a frame to itself.
bool stands_alone(const Event& event) {
    const auto* press = std::get_if<KeyPress>(&event);
    if (!press)
        return std::holds_alternative<event::Button>(event);
    return press->modifiers.ctrl || press->key == Key::Enter || press->key == Key::Tab || press->key == Key::Escape;
}

} // namespace

void InputQueue::apply(Input& input, const event::PointerMoved& moved) {
    input.pointer_delta += moved.position - input.last_pointer;
    input.pointer = input.last_pointer = moved.position;
    input.dragging |= input.any_down() && (moved.position - input.press_origin).length() > drag_threshold;
    inside_ |= !input.any_down();
    // Where the pointer is now is known again.
    forgetting_ &= input.any_down();
}

void InputQueue::apply(Input& input, const event::Button& change) {
    ButtonState& button = input.buttons[std::size_t(change.button)];
    if (button.down == change.down)
        return;
    if (change.down && !input.any_down()) {
        input.press_origin = input.last_pointer;
        input.pointer_delta = {};
        input.click_count = change.click_count;
    }
    button = {.down = change.down, .pressed = change.down, .released = !change.down};
}

void InputQueue::finish_forgetting(Input& input) {
    forget_due_ = false;
    if (!forgetting_ || input.any_down())
        return;
    const bool let_go = std::ranges::any_of(input.buttons, &ButtonState::released);
    if (let_go) {
        // The widget that was pressed sees its release under the pointer in this frame, and forgets it in the next.
        forget_due_ = true;
        return;
    }
    forgetting_ = false;
    input.pointer.reset();
}

bool InputQueue::deliver(Input& input) {
    bool delivered = false;
    while (!events_.empty()) {
        if (std::holds_alternative<event::CloseRequested>(events_.front())) {
            if (delivered)
                break;
            events_.pop_front();
            finish_forgetting(input);
            return true;
        }
        const bool alone = stands_alone(events_.front());
        if (alone && (!input.keys.empty() || (input.any_down() && input.pointer_delta != Vec2{})))
            return false;
        std::visit(Overloaded{[&](const event::PointerMoved& moved) { apply(input, moved); },
                              [&](const event::PointerLeft&) { inside_ = false; },
                              [&](const event::PointerForgotten&) { forgetting_ = true; },
                              [&](const event::Button& change) { apply(input, change); },
                              [&](const event::Wheel& wheel) { turn_wheel(input, wheel.notches); },
                              [&](const event::FileDropped& file) { input.dropped_files.push_back(file.path); },
                              [](const event::CloseRequested&) {},
                              [&](const KeyPress& press) { input.keys.push_back(press); },
                              [&](const Modifiers& held) { input.modifiers = held; }},
                   events_.front());
        events_.pop_front();
        delivered = true;
        if (alone) {
            finish_forgetting(input);
            return false;
        }
    }
    if (!inside_ && !input.any_down())
        input.pointer.reset();
    finish_forgetting(input);
    return false;
}

void forget_events(Input& input) {
    for (ButtonState& button : input.buttons)
        button.pressed = button.released = false;
    input.dragging &= input.any_down();
    input.pointer_delta = input.scroll = {};
    input.zoom = 1;
    input.keys.clear();
    input.dropped_files.clear();
}

} // namespace korvel::gui
