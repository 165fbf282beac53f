#include "gui/layout.h"

#include <utility>

#include "gui/core/context.h"

namespace korvel::gui {
namespace {

Region& current_region(const Ui& ui) {
    return *ui.context().window().scope.region;
}

bool differ(const std::vector<float>& a, const std::vector<float>& b) {
    return !std::ranges::equal(a, b, [](float x, float y) { return !gui::differ(x, y); });
}

/// The room inside the frame of a container.
Room inner_room(const Layout& layout, const Room& outer) {
    const float width =
        layout.width.value_or(std::max(std::min(outer.limits.width(), layout.max_width), layout.min_size.x));
    const float height = layout.height.value_or(std::max(outer.limits.height(), layout.min_size.y));
    const float stretch = layout.width ? width : std::max(std::min(outer.stretch_width, width), layout.min_size.x);
    return {Rect::from_size(outer.limits.min, {width, height}).shrunk(layout.frame.margin),
            stretch - layout.frame.margin.total().x};
}

void paint_stripes(Ui& ui, const Measure& grid, const GridOptions& options) {
    const Vec2 origin = ui.available_rect().min;
    float top = 0;
    for (std::size_t row = 0; row < grid.line_heights.size(); ++row) {
        const Rect line = Rect::from_size(origin + Vec2{0, top}, {grid.size.x, grid.line_heights[row]});
        if (row % 2 == 1)
            ui.painter().fill(line.expanded({4, options.spacing.y / 2}),
                              ui.themed_text_style().foreground().faded(0.04f), 3);
        top += line.height() + options.spacing.y;
    }
}

/// The thickness of a panel whose edge can be dragged.
float dragged_width(Ui& ui, Side side, Id id, const PanelOptions& options) {
    const Rect free = ui.available_rect();
    const auto limited = [&](float width) {
        return std::round(std::min(std::max(std::min(width, options.max_width), options.min_width), free.width()));
    };
    if (!options.resizable)
        return limited(options.width);
    auto& chosen = ui.memory<std::optional<float>>(id);
    const float width = limited(chosen.value_or(options.width));
    const float x = side == Side::Left ? free.left() + width : free.right() - width;
    const Response edge = ui.interact({{x - 3, free.top()}, {x + 3, free.bottom()}}, id.with("edge"), Sense::Drag);
    edge.cursor(Cursor::ResizeHorizontal);
    if (!edge.dragged)
        return width;
    const float pointer = ui.input().last_pointer.x;
    return *(chosen = limited(side == Side::Left ? pointer - free.left() : free.right() - pointer));
}

void paint_panel_edge(Ui& ui, Side side, const Rect& rect) {
    const Stroke line{1, ui.themed_text_style().border};
    const Rect inside = rect.shrunk(0.5f);
    if (side == Side::Left || side == Side::Right)
        ui.painter().vline(side == Side::Left ? inside.right() : inside.left(), rect.top(), rect.bottom(), line);
    else
        ui.painter().hline(rect.left(), rect.right(), side == Side::Top ? inside.bottom() : inside.top(), line);
}

} // namespace

Filled fill_region(Ui& ui, Id id, const Layout& layout, const Room& room, Body body, const GridOptions* grid) {
    Window& window = ui.context().window();
    Measure& kept = window.measure(id);
    const Frame& frame = layout.frame;
    const Painter painter = ui.painter();
    const bool framed = frame.fill.a > 0 || frame.stroke.width > 0 || frame.shadow.color.a > 0;
    const std::size_t background = framed ? painter.reserve_box() : 0;

    const Room inner = inner_room(layout, room);
    Region region(layout, inner, ui.style(), kept, grid);
    {
        const ScopeChange scope(window);
        scope->id = id;
        scope->region = &region;
        if (grid && grid->striped)
            paint_stripes(ui, kept, *grid);
        body();
    }
    Measure now = region.finish();
    const Vec2 margin = frame.margin.total();
    const float contents_width = std::max(now.size.x, layout.fill_width ? inner.stretch_width : 0);
    now.size = {layout.width.value_or(std::max(contents_width + margin.x, layout.min_size.x)),
                layout.height.value_or(std::max(now.size.y + margin.y, layout.min_size.y))};
    now.natural_width = layout.width.value_or(std::max(now.natural_width + margin.x, layout.min_size.x));
    now.last_pass = window.pass;
    if (differ(now.line_heights, kept.line_heights) || differ(now.column_widths, kept.column_widths))
        ui.request_relayout();
    kept = std::move(now);

    const Rect rect = Rect::from_size(room.limits.min, kept.size);
    if (framed)
        painter.set_box(background, rect, frame);
    return {rect, kept.natural_width};
}

Response add_container(Ui& ui, Id id, const Layout& layout, Body body, const GridOptions* grid) {
    Region& parent = current_region(ui);
    const Vec2 expected = ui.context().window().measure(id).size;
    const Vec2 origin = parent.slot(expected).min;
    const float stretch = parent.wraps(expected.x) ? parent.available().width() : parent.stretch_width();
    const Filled filled =
        fill_region(ui, id, layout, {Rect::from_size(origin, parent.available().size()), stretch}, body, grid);
    if (differ(parent.slot(filled.rect.size()).min, origin))
        ui.request_relayout();
    parent.advance(filled.rect.size(), filled.natural_width);
    return ui.interact(filled.rect, id, Sense::Hover);
}

Response float_layer(Ui& ui, Id id, const OverlayOptions& options, Body body, Reach reach) {
    Window& window = ui.context().window();
    const Measure& kept = window.measure(id);
    const Vec2 expected = kept.size;
    const float expected_natural = kept.natural_width;
    const Rect area = reach == Reach::Screen ? window.popup_room() : ui.window_rect();
    const Rect bounds = area.shrunk(window_margin);
    const Vec2 corner =
        Rect{bounds.min, bounds.max - expected}.clamp(Rect::anchored(options.position, options.pivot, expected).min);

    const Measure none;
    Region root({}, {}, default_style(ui.themed_text_style()), none, nullptr);
    const ScopeChange scope(window);
    Layer& layer = window.add_layer(id, options.level);
    window.scope = {.id = id, .region = &root, .layer = &layer, .clip = area, .popup_depth = scope->popup_depth};
    const std::size_t cover = options.interactive ? window.interaction.add_cover(id, options.level) : 0;
    const auto outer_target = std::exchange(window.scroll_target, std::nullopt);
    const Room room{Rect::from_size({std::round(corner.x), std::round(corner.y)}, bounds.size()), expected_natural};
    const Filled filled = fill_region(ui, id, options.layout, room, body);
    window.scroll_target = outer_target;
    layer.rect = filled.rect;
    layer.on_screen = reach == Reach::Screen;
    if (options.interactive)
        window.interaction.place_cover(cover, filled.rect);
    if (differ(filled.rect.size(), expected) || differ(filled.natural_width, expected_natural))
        ui.request_relayout();
    return ui.interact(filled.rect, id, Sense::Hover);
}

Rect allocate_stretched(Ui& ui, Vec2 size) {
    Region& region = current_region(ui);
    const Rect rect =
        region.slot({region.flow() == Flow::Down ? std::max(size.x, region.stretch_width()) : size.x, size.y});
    region.advance(rect.size(), size.x);
    return rect;
}

float top_below_or_above(const Rect& beside, float height, const Rect& window) {
    const bool fits_below = beside.bottom() + height <= window.bottom() - window_margin;
    return fits_below || beside.top() - height < window.top() ? beside.bottom() : beside.top() - height;
}

Response Ui::container(const Layout& layout, Body body) {
    return add_container(*this, next_id(body.site()), layout, body);
}

Response Ui::row(Body body) {
    return container({.flow = Flow::Right, .min_size = {0, metrics::interact_height}}, body);
}

Response Ui::row_from_right(Body body) {
    return container({.flow = Flow::Left, .min_size = {0, metrics::interact_height}}, body);
}

Response Ui::wrapping_row(Body body) {
    return container({.flow = Flow::Wrap, .min_size = {0, metrics::interact_height}}, body);
}

Response Ui::column(Body body) {
    return container({}, body);
}

Response Ui::columns(std::size_t count, BodyOf<std::size_t> body) {
    const float spacing = style().item_spacing.x;
    const float width = std::max(0.0f, (available_width() + spacing) / float(count) - spacing);
    return add_container(*this, next_id(body.site()), {.flow = Flow::Right, .align = Align::Start}, [&] {
        for (std::size_t i = 0; i < count; ++i)
            container({.width = width}, [&] { body(i); });
    });
}

Response Ui::grid(Id id, const GridOptions& options, Body body) {
    const Layout layout{.flow = Flow::Right, .align = options.align, .min_size = {0, metrics::interact_height}};
    return add_container(*this, next_id(id), layout, body, &options);
}

void Ui::end_row() {
    current_region(*this).end_line();
}

Response Ui::panel(Side side, Id name, const PanelOptions& options, Body body) {
    const Id id = next_id(name);
    const Rect free = available_rect();
    const bool upright = side == Side::Left || side == Side::Right;
    Layout layout{.width = free.width(),
                  .frame = options.frame.value_or(
                      Frame{.fill = themed_text_style().panel_fill, .margin = Margin::symmetric(8, 4)})};
    if (upright) {
        layout.width = dragged_width(*this, side, id, options);
        layout.height = free.height();
    }
    const Vec2 expected{*layout.width, layout.height.value_or(context_.window().measure(id).size.y)};
    const Vec2 origin = side == Side::Left || side == Side::Top ? free.min : free.max - expected;
    Rect rect = Rect::from_size(origin, expected);
    clipped(rect, [&] {
        rect = fill_region(*this, id, layout, {Rect::from_size(origin, free.size()), expected.x}, body).rect;
    });
    if (differ(rect.size(), expected))
        request_relayout();
    if (options.separator)
        paint_panel_edge(*this, side, rect);
    current_region(*this).cut(side, upright ? rect.width() : rect.height());
    if (Window& window = context_.window(); side == Side::Bottom && rect.bottom() >= window.info.size.y - 0.5f)
        window.footer_top = std::min(window.footer_top, rect.top());
    return interact(rect, id, Sense::Hover);
}

void Ui::keep_toasts_above(const Rect& card) {
    Window& window = context_.window();
    window.toasts_floor = std::min(window.toasts_floor, card.top());
}

Response Ui::place(const Rect& rect, const Layout& layout, Body body) {
    const Id id = next_id(body.site());
    return interact(fill_region(*this, id, layout, {rect, rect.width()}, body).rect, id, Sense::Hover);
}

Response Ui::overlay(Id id, const OverlayOptions& options, Body body) {
    return float_layer(*this, next_id(id), options, body);
}

void Ui::space(float points) {
    current_region(*this).space(points);
}

void Ui::gap(float points) {
    current_region(*this).gap(points);
}

void Ui::separator(float spacing) {
    const Stroke line{1, themed_text_style().border};
    if (flow() == Flow::Down) {
        const Rect rect = allocate_stretched(*this, {0, spacing});
        painter().hline(rect.left(), rect.right(), rect.center().y, line);
    } else {
        const float half = current_region(*this).line_height() / 2;
        const float middle = available_rect().top() + half;
        painter().vline(allocate({spacing, 0}).center().x, middle - half, middle + half, line);
    }
}

Rect Ui::available_rect() const {
    return current_region(*this).available();
}

float Ui::stretch_width() const {
    return current_region(*this).stretch_width();
}

Flow Ui::flow() const {
    return current_region(*this).flow();
}

Rect Ui::allocate(Vec2 size) {
    Region& region = current_region(*this);
    const Rect rect = region.slot(size);
    region.advance(size, size.x);
    return rect;
}

} // namespace korvel::gui
