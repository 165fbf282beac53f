#include "gui/core/region.h"

namespace korvel::gui {

Region::Region(const Layout& layout, const Room& room, const Style& inherited, const Measure& before,
               const GridOptions* grid)
    : style(inherited), flow_(layout.flow),
      align_(layout.align.value_or(layout.flow == Flow::Down ? Align::Start : Align::Center)), room_(room),
      before_(before), grid_(grid),
      least_line_height_(layout.height.value_or(layout.min_size.y) - layout.frame.margin.total().y) {
    if (layout.spacing)
        style.item_spacing = *layout.spacing;
}

float Region::line_height(std::size_t line) const {
    return std::max(least_line_height_, line < before_.line_heights.size() ? before_.line_heights[line] : 0);
}

float Region::line_height() const {
    return line_height(now_.line_heights.size());
}

float Region::column_width(std::size_t column) const {
    return column < before_.column_widths.size() ? before_.column_widths[column] : 0;
}

float Region::later_columns_width() const {
    float width = 0;
    for (std::size_t column = items_in_line_ + 1; column < before_.column_widths.size(); ++column)
        width += spacing().x + column_width(column);
    return width;
}

bool Region::wraps(float width) const {
    return flow_ == Flow::Wrap && !at_line_start() && next_.x + width > room_.limits.width() + 0.1f;
}

Rect Region::slot(Vec2 size) const {
    Vec2 offset = next_;
    if (flow_ == Flow::Down) {
        offset.x = aligned(align_, room_.stretch_width - size.x);
    } else if (wraps(size.x)) {
        offset = {0, next_.y + std::max(tallest_, least_line_height_) + spacing().y};
        offset.y += aligned(align_, line_height(now_.line_heights.size() + 1) - size.y);
    } else {
        offset.y += aligned(align_, line_height() - size.y);
        if (flow_ == Flow::Left)
            offset.x = room_.stretch_width - next_.x - size.x;
    }
    return Rect::from_size(room_.limits.min + offset, size);
}

void Region::advance(Vec2 size, float natural_width) {
    if (flow_ == Flow::Down) {
        now_.size = {std::max(now_.size.x, align_ == Align::Start ? size.x : std::max(size.x, room_.stretch_width)),
                     next_.y + size.y};
        now_.natural_width = std::max(now_.natural_width, natural_width);
        next_.y = now_.size.y + spacing().y;
        return;
    }
    if (wraps(size.x))
        end_line();
    if (grid_) {
        advance_in_grid(natural_width);
    } else {
        stretched_ += size.x - natural_width;
        line_end_ = next_.x + size.x;
    }
    next_.x = line_end_ + spacing().x;
    tallest_ = std::max(tallest_, size.y);
    ++items_in_line_;
}

void Region::advance_in_grid(float natural_width) {
    if (items_in_line_ == now_.column_widths.size())
        now_.column_widths.push_back(grid_->min_column_width);
    float& width = now_.column_widths[items_in_line_];
    width = std::max(width, natural_width);
    line_end_ = next_.x + (items_in_line_ < before_.column_widths.size() ? column_width(items_in_line_) : width);
}

void Region::space(float points) {
    if (flow_ == Flow::Down) {
        next_.y += points;
        now_.size.y += points;
    } else if (!grid_) {
        next_.x += points;
        line_end_ += points;
    }
}

void Region::gap(float points) {
    if (flow_ == Flow::Down)
        next_.y = now_.size.y + points;
    else if (!grid_)
        next_.x = line_end_ + points;
}

void Region::end_line() {
    if (flow_ == Flow::Down || at_line_start())
        return;
    const float height = std::max(tallest_, least_line_height_);
    now_.line_heights.push_back(height);
    now_.size = {std::max(now_.size.x, line_end_), next_.y + height};
    now_.natural_width = std::max(now_.natural_width, line_end_ - stretched_);
    next_ = {0, now_.size.y + spacing().y};
    line_end_ = stretched_ = tallest_ = 0;
    items_in_line_ = 0;
}

void Region::cut(Side side, float thickness) {
    switch (side) {
    case Side::Left: room_.limits.min.x += thickness; break;
    case Side::Right: room_.limits.max.x -= thickness; break;
    case Side::Top: now_.size.y = next_.y += thickness; return;
    case Side::Bottom: room_.limits.max.y -= thickness; return;
    }
    room_.stretch_width -= thickness;
}

Rect Region::available() const {
    // In a wrapping row an item may take a whole line.
    const float used = flow_ == Flow::Wrap ? 0 : next_.x;
    const Vec2 size{std::max(0.0f, room_.limits.width() - used), std::max(0.0f, room_.limits.height() - next_.y)};
    return Rect::from_size(room_.limits.min + Vec2{flow_ == Flow::Left ? 0 : next_.x, next_.y}, size);
}

float Region::stretch_width() const {
    return grid_ ? column_width(items_in_line_) : std::max(0.0f, room_.stretch_width - next_.x);
}

Measure Region::finish() {
    end_line();
    if (flow_ == Flow::Left)
        now_.size.x = std::max(now_.size.x, room_.stretch_width);
    if (grid_) {
        now_.size.x = 0;
        for (const float width : now_.column_widths)
            now_.size.x += width + spacing().x;
        now_.natural_width = now_.size.x = std::max(0.0f, now_.size.x - spacing().x);
    }
    return std::move(now_);
}

} // namespace korvel::gui
