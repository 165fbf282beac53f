#include <utility>

#include "gui/core/context.h"

namespace korvel::gui {
namespace {

constexpr float gutter = 12;
constexpr float overhang = 4;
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
    ui.painter().fill(thumb, lit ? ui.themed_text_style().active.stroke : ui.themed_text_style().divider, 4);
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

/// Where a scroll area and its bars go, judging by the size that its contents had.
struct Geometry {
    Rect outer;
    Rect viewport;
    bool tall = false; ///< The contents are higher than the viewport.
    bool wide = false;

    bool operator==(const Geometry&) const = default;
};

Geometry geometry_for(Ui& ui, const ScrollOptions& options, Vec2 content) {
    Geometry area;
    const float width = ui.stretch_width();
    area.wide = options.horizontal && content.x > width + 0.5f;
    const float bottom = area.wide ? gutter : 0;
    area.outer = ui.context().window().scope.region->slot({width, area_height(ui, options, content.y + bottom)});
    area.tall = content.y > area.outer.height() - bottom + 0.5f;
    area.viewport = area.outer.shrunk(Margin{.right = area.tall || options.keep_gutter ? gutter : 0, .bottom = bottom});
    return area;
}

Filled fill_viewport(Ui& ui, Id id, const Geometry& area, Vec2 offset, const ScrollOptions& options, Body body) {
    const ScopeChange scope(ui.context().window());
    // Shadows and focus rings may reach a little beyond the sides that do not scroll.
    scope->clip =
        scope->clip.intersection(area.viewport.expanded({area.wide ? 0 : overhang, area.tall ? 0 : overhang}));
    scope->scrolls = true;
    scope->scrolled_by_wheel.x |= area.wide;
    scope->scrolled_by_wheel.y |= area.tall;
    const Vec2 room{ui.available_width() - (area.outer.width() - area.viewport.width()),
                    options.shrink ? std::min(options.max_height, ui.available_height()) : area.viewport.height()};
    return fill_region(ui, id, {}, {Rect::from_size(area.viewport.min - offset, room), area.viewport.width()}, body);
}

/// Moves the contents as the wheel, the bars and `Ui::scroll_to` ask.
void scroll(Ui& ui, Id id, const Geometry& area, const ScrollOptions& options, ScrollState& state) {
    const ScopeChange scope(ui.context().window());
    scope->enabled = true; // What is disabled can still be read.
    const std::optional<Rect>& target = ui.context().window().scroll_target;
    const Vec2 range = scroll_range(state, area.viewport.size(), options);
    if (options.stick_to_bottom && state.at_end)
        state.offset.y = range.y;
    const bool pointed_at = ui.interact(area.outer, id, Sense::Hover).contains_pointer;
    for (const Axis axis : {&Vec2::x, &Vec2::y}) {
        if (range.*axis == 0)
            continue;
        if (pointed_at)
            state.offset.*axis -= std::exchange(ui.input().scroll.*axis, 0);
        if (target)
            state.offset.*axis += distance_to(*target, area.viewport, axis);
        Rect track{area.viewport.max, area.outer.max};
        track.min.*axis = area.viewport.min.*axis;
        track.max.*axis = area.viewport.max.*axis;
        scroll_bar(ui, id.at(axis == &Vec2::y), track, axis, range.*axis, state);
    }
    state.offset = Rect{{}, range}.clamp({std::round(state.offset.x), std::round(state.offset.y)});
    state.at_end = state.offset.y >= range.y;
}

} // namespace

void scroll_to_start(Window& window) {
    for (auto& [key, value] : window.memory)
        if (auto* state = std::any_cast<ScrollState>(&value))
            *state = {};
}

void Ui::scroll_to(const Rect& rect) {
    context_.window().scroll_target = rect;
}

ScrollResult Ui::scroll_area(Id name, const ScrollOptions& options, Body body) {
    Window& window = context_.window();
    const Id id = next_id(name);
    ScrollState& state = memory<ScrollState>(id);
    const Vec2 offset = state.offset;
    const Geometry area = geometry_for(*this, options, state.content);

    const auto outer_target = std::exchange(window.scroll_target, std::nullopt);
    const Filled content = fill_viewport(*this, id, area, offset, options, body);
    if (differ(state.content, content.rect.size()))
        state.content = content.rect.size();
    scroll(*this, id, area, options, state);
    window.scroll_target =
        window.scroll_target ? window.scroll_target->translated(offset - state.offset) : outer_target;
    if (state.offset != offset || geometry_for(*this, options, state.content) != area)
        request_relayout();

    const float natural_width = content.natural_width + area.outer.width() - area.viewport.width();
    window.scope.region->advance(area.outer.size(), std::min(natural_width, available_width()));
    return {area.viewport, state.offset, state.content};
}

} // namespace korvel::gui
