#include <utility>

#include "gui/core/context.h"

namespace korvel::gui {
namespace {

constexpr float gutter = 12;
constexpr float least_height = 48;
constexpr float shortest_thumb = 24;
/// What is kept between something that is scrolled into view and the edge.
constexpr float reveal_margin = 8;

struct ScrollState {
    Vec2 offset;
    Vec2 content;
    float grip = 0; ///< Where along the thumb it is being dragged.
    bool at_end = true;
};

using Axis = float Vec2::*;

Vec2 scroll_range(const ScrollState& state, Vec2 viewport, const ScrollOptions& options) {
    const auto beyond = [](float excess) { return excess > 0.5f ? std::ceil(excess) : 0; };
    return {options.horizontal ? beyond(state.content.x - viewport.x) : 0, beyond(state.content.y - viewport.y)};
}

void scroll_bar(Ui& ui, Id id, const Rect& track, Axis axis, float range, ScrollState& state) {
    const float length = track.size().*axis;
    const float thumb_length = std::min(length, std::max(shortest_thumb, length * length / (length + range)));
    const float travel = std::max(length - thumb_length, 1.0f);
    const auto thumb_start = [&] {
        return track.min.*axis + travel * std::clamp(state.offset.*axis / range, 0.0f, 1.0f);
    };
    const Response bar = ui.interact(track, id, Sense::Drag);
    const float pointer = ui.input().last_pointer.*axis;
    if (bar.pressed) {
        state.grip = pointer - thumb_start();
        if (state.grip < 0 || state.grip > thumb_length)
            state.grip = thumb_length / 2;
    }
    if (bar.held)
        state.offset.*axis = (pointer - state.grip - track.min.*axis) / travel * range;

    const bool lit = bar.hovered || bar.held;
    Rect thumb = track.shrunk(lit ? 2.0f : 3.0f);
    thumb.min.*axis = thumb_start() + 2;
    thumb.max.*axis = thumb_start() + thumb_length - 2;
    ui.painter().fill(thumb, lit ? ui.theme().active.stroke : ui.theme().divider, 4);
}

/// How far to scroll along an axis to see `target`, its start before its end.
float distance_to(const Rect& target, const Rect& viewport, Axis axis) {
    const float before = target.min.*axis - viewport.min.*axis;
    const float after = target.max.*axis - viewport.max.*axis;
    if (before < 0 && after < 0)
        return before - reveal_margin;
    return after > 0 && before > 0 ? std::min(after + reveal_margin, before) : 0;
}

/// The outer height of a scroll area.
float area_height(Ui& ui, const ScrollOptions& options, float content_height) {
    const Window& window = ui.context().window();
    const bool grows = window.scope.scrolls || (window.options.fit_height && window.scope.layer->level == Level::Base);
    const bool own_limit = grows && (options.shrink || options.max_height != unbounded);
    const float limit =
        own_limit ? options.max_height : std::min(options.max_height, std::max(ui.available_height(), least_height));
    return options.shrink ? std::min(limit, content_height) : limit;
}

} // namespace

void Ui::scroll_to(const Rect& rect) {
    context_.window().scroll_target = rect;
}

ScrollResult Ui::scroll_area(Id name, const ScrollOptions& options, Body body) {
    Window& window = context_.window();
    Region& parent = *window.scope.region;
    const Id id = next_id(name);
    ScrollState& state = memory<ScrollState>(id);
    const ScrollState before = state;

    const float width = stretch_width();
    const bool sideways = options.horizontal && state.content.x > width + 0.5f;
    const float bottom_gutter = sideways ? gutter : 0;
    const Rect outer = parent.slot({width, area_height(*this, options, state.content.y + bottom_gutter)});
    const bool overflows = state.content.y > outer.height() - bottom_gutter + 0.5f;
    const float side_gutter = overflows || options.keep_gutter ? gutter : 0;
    const Rect viewport = outer.shrunk(Margin{.right = side_gutter, .bottom = bottom_gutter});

    const auto outer_target = std::exchange(window.scroll_target, std::nullopt);
    Filled content;
    {
        const ScopeChange scope(window);
        // Shadows and focus rings may reach a little beyond the sides.
        const Vec2 overhang{sideways ? 0.0f : 4.0f, overflows ? 0.0f : 4.0f};
        scope->clip = scope->clip.intersection(viewport.expanded(overhang));
        scope->scrolls = true;
        const Vec2 room{available_width() - side_gutter,
                        options.shrink ? std::min(options.max_height, available_height()) : viewport.height()};
        content =
            fill_region(*this, id, {}, {Rect::from_size(viewport.min - state.offset, room), viewport.width()}, body);
    }
    state.content = content.rect.size();
    parent.advance(outer.size(),
                   options.horizontal ? width : std::min(content.natural_width + side_gutter, available_width()));

    const Vec2 range = scroll_range(state, viewport.size(), options);
    if (options.stick_to_bottom && state.at_end)
        state.offset.y = range.y;
    const bool pointed_at = interact(outer, id, Sense::Hover).contains_pointer;
    for (const Axis axis : {&Vec2::x, &Vec2::y}) {
        if (range.*axis == 0)
            continue;
        if (pointed_at)
            state.offset.*axis -= std::exchange(input().scroll.*axis, 0);
        if (window.scroll_target)
            state.offset.*axis += distance_to(*window.scroll_target, viewport, axis);
    }
    {
        const ScopeChange scope(window);
        scope->enabled = true;
        if (range.y > 0)
            scroll_bar(*this, id.with("down"), {viewport.at(anchor::top_right), {outer.right(), viewport.bottom()}},
                       &Vec2::y, range.y, state);
        if (range.x > 0)
            scroll_bar(*this, id.with("across"), {viewport.at(anchor::bottom_left), {viewport.right(), outer.bottom()}},
                       &Vec2::x, range.x, state);
    }
    state.offset = Rect{{}, range}.clamp({std::round(state.offset.x), std::round(state.offset.y)});
    state.at_end = state.offset.y >= range.y;

    if (window.scroll_target)
        window.scroll_target = window.scroll_target->translated(before.offset - state.offset);
    else
        window.scroll_target = outer_target;
    if (state.offset != before.offset || overflows != (range.y > 0) ||
        sideways != (options.horizontal && state.content.x > width + 0.5f) ||
        (options.shrink && differ(state.content.y, before.content.y)))
        request_relayout();
    return {viewport, state.offset, state.content};
}

} // namespace korvel::gui
