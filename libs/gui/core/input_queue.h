#pragma once

#include <deque>
#include <variant>

#include "gui/input.h"

namespace korvel::gui {

/// What the desktop reports about a window.
namespace event {
struct PointerMoved {
    Vec2 position;
};
struct PointerLeft {};
/// The pointer may still be over the window, but what it showed there must go until it moves again: another window
/// came up over this one, or went away.
struct PointerForgotten {};
struct Button {
    MouseButton button;
    bool down;
    int click_count = 1;
};
struct Wheel {
    Vec2 notches;
};
struct FileDropped {
    std::string path;
};
/// The user asked the desktop to close the window, after the input that came before.
struct CloseRequested {};
} // namespace event

using Event = std::variant<event::PointerMoved, event::PointerLeft, event::PointerForgotten, event::Button,
                           event::Wheel, event::FileDropped, event::CloseRequested, KeyPress, Modifiers>;

/// Holds a window's events back so that no frame sees two whose order matters, such as a press and its release.
class InputQueue {
public:
    void push(Event event) { events_.push_back(std::move(event)); }
    /// Whether no frame is needed for what has come in.
    bool empty() const { return events_.empty() && !forget_due_; }
    /// Moves the events of one frame into `input`. Returns whether the window is to close in this frame: a request to
    /// close comes in a frame of its own, once everything that the user did before it has been seen.
    bool deliver(Input& input);

private:
    void apply(Input& input, const event::PointerMoved& moved);
    void apply(Input& input, const event::Button& change);
    void finish_forgetting(Input& input);

    std::deque<Event> events_;
    bool inside_ = false;
    /// A `PointerForgotten` waits for the buttons held at its coming to be let go, so that their click still counts.
    bool forgetting_ = false;
    bool forget_due_ = false; ///< In the next frame: the buttons were let go in this one.
};

/// Clears what lasts for one frame, and keeps what is held down.
void forget_events(Input& input);

} // namespace korvel::gui
