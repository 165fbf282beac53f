#include "gui/core/interaction.h"

namespace korvel::gui {

void Interaction::locate_pointer(const Input& input) {
    pointer_layer_ = hot_ = {};
    if (!input.pointer)
        return;
    Level level = Level::Base;
    for (const Cover& cover : covers_) {
        if (cover.level >= level && cover.rect.contains(*input.pointer)) {
            level = cover.level;
            pointer_layer_ = cover.layer;
        }
    }
    float smallest = unbounded;
    for (const Target& target : targets_) {
        if (target.layer == pointer_layer_ && target.visible.contains(*input.pointer) &&
            target.visible.area() <= smallest) {
            smallest = target.visible.area();
            hot_ = target.id;
        }
    }
}

void Interaction::begin_pass(const Input& input) {
    locate_pointer(input);
    for (const MouseButton button : {MouseButton::Primary, MouseButton::Secondary, MouseButton::Middle}) {
        if (!input.button(button).pressed || active_)
            continue;
        active_ = hot_;
        active_button_ = button;
        if (hot_ != focus_)
            set_focus({});
    }
    drag_starts_ = active_ && input.dragging && !dragging_;
    dragging_ |= drag_starts_;
}

void Interaction::navigate(Input& input, Id popup) {
    if (const auto modifiers = input.take_key(Key::Tab, Chord::NoCtrl))
        move_focus(modifiers->shift, popup);
    if (!typing()) {
        if (popup && input.take_key(Key::Down))
            move_focus(false, popup);
        if (popup && input.take_key(Key::Up))
            move_focus(true, popup);
        if (input.key_pressed(Key::Escape))
            set_focus({});
    }
    targets_.clear();
    covers_.clear();
}

void Interaction::move_focus(bool backwards, Id popup) {
    std::vector<Id> order;
    for (const Target& target : targets_)
        if (target.enabled && target.sense != Sense::Drag && (!popup || target.layer == popup))
            order.push_back(target.id);
    if (order.empty())
        return;
    if (backwards)
        std::ranges::reverse(order);
    const auto current = std::ranges::find(order, focus_);
    set_focus(order.end() - current > 1 ? current[1] : order.front());
    reveal = focus_;
}

void Interaction::set_focus(Id id) {
    if (focus_ && focus_ != id)
        blurred_.push_back(focus_);
    std::erase(blurred_, id);
    typing_ &= id == focus_;
    focus_ = id;
}

void Interaction::follow_pointer(const Input& input, Response& response, Sense sense) {
    const ButtonState& button = input.button(active_button_);
    const bool drags = dragging_ && sense != Sense::Click;
    response.button = active_button_;
    response.pressed = button.pressed;
    response.held = button.down;
    response.drag_started = drags && drag_starts_;
    response.dragged = drags && button.down;
    response.drag_ended = drags && button.released;
    if (response.dragged)
        response.drag_delta = drag_starts_ ? input.last_pointer - input.press_origin : input.pointer_delta;
    if (!button.released || drags || !response.contains_pointer)
        return;
    response.clicked = active_button_ == MouseButton::Primary;
    response.double_clicked = response.clicked && input.click_count == 2;
    response.secondary_clicked = active_button_ == MouseButton::Secondary;
}

Response Interaction::interact(Input& input, const Target& target, const Rect& rect) {
    Response response{.id = target.id, .rect = rect, .enabled = target.enabled};
    response.contains_pointer =
        input.pointer && target.layer == pointer_layer_ && target.visible.contains(*input.pointer);
    if (target.sense == Sense::Hover) {
        response.hovered = response.contains_pointer && !dragging_;
        response.secondary_clicked =
            response.hovered && target.enabled && input.button(MouseButton::Secondary).released;
        return response;
    }
    targets_.push_back(target);
    response.hovered = response.contains_pointer && target.id == (active_ ? active_ : hot_);
    if (!target.enabled && target.id == focus_)
        set_focus({});
    response.lost_focus = std::erase(blurred_, target.id) > 0;
    if (!target.enabled)
        return response;
    if (target.id == active_)
        follow_pointer(input, response, target.sense);
    response.focused = target.id == focus_;
    if (response.focused && target.sense == Sense::Click)
        response.clicked |= input.take_key(Key::Enter, Chord::Plain) || input.take_key(Key::Space, Chord::Plain);
    return response;
}

std::size_t Interaction::add_cover(Id layer, Level level) {
    covers_.push_back({layer, level});
    return covers_.size() - 1;
}

bool Interaction::end_pass(const Input& input) {
    const auto gone = [&](Id id) { return std::ranges::find(targets_, id, &Target::id) == targets_.end(); };
    if (!input.button(active_button_).down) {
        active_ = {};
        dragging_ = false;
    }
    if (focus_ && gone(focus_))
        set_focus({});
    std::erase_if(blurred_, gone);
    const std::pair assumed{hot_, pointer_layer_};
    locate_pointer(input);
    return !active_ && assumed != std::pair{hot_, pointer_layer_};
}

} // namespace korvel::gui
