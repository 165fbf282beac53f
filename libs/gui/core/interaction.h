#pragma once

#include <vector>

#include "gui/layout.h"
#include "gui/response.h"

namespace korvel::gui {

/// Where a widget lies and what it reacts to.
struct Target {
    Id id;
    Id layer;
    Rect visible;
    Sense sense = Sense::Hover;
    bool enabled = true;
};

/// A layer that keeps the pointer from what lies under it.
struct Cover {
    Id layer;
    Level level = Level::Floating;
    Rect rect;
};

/// Decides which widget of a window has the pointer and which the keyboard. It goes by where things were in the pass
/// before, so that a widget knows whether one that is drawn after it covers it.
class Interaction {
public:
    /// Hands the pointer's presses to the widgets.
    void begin_pass(const Input& input);
    /// Moves the keyboard on Tab, among the widgets of `popup` when one is open, and takes it away on Escape.
    void navigate(Input& input, Id popup);
    Response interact(Input& input, const Target& target, const Rect& rect);
    /// Adds a layer, to be given its rectangle once that is known.
    std::size_t add_cover(Id layer, Level level);
    void place_cover(std::size_t index, const Rect& rect) { covers_[index].rect = rect; }
    /// Ends a pass; true when the pointer turns out to be over something else than was thought.
    bool end_pass(const Input& input);

    Id pointer_layer() const { return pointer_layer_; }
    Id hot() const { return hot_; }
    Id focus() const { return focus_; }
    void set_focus(Id id);
    /// Notes that the widget with the keyboard takes text.
    void claim_typing() { typing_ = bool(focus_); }
    bool typing() const { return typing_; }

    /// The widget to scroll into view when it is next drawn.
    Id reveal;

private:
    void locate_pointer(const Input& input);
    void move_focus(bool backwards, Id popup);
    void follow_pointer(const Input& input, Response& response, Sense sense);

    std::vector<Target> targets_;
    std::vector<Cover> covers_;
    std::vector<Id> blurred_; ///< Those that have yet to hear that they lost the keyboard.
    Id pointer_layer_;
    Id hot_;
    Id active_; ///< Has the pointer until the button is let go.
    Id focus_;
    bool typing_ = false;
    MouseButton active_button_ = MouseButton::Primary;
    bool dragging_ = false;
    bool drag_starts_ = false;
};

} // namespace korvel::gui
