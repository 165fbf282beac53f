#include "gui/widgets/containers.h"

#include "gui/core/context.h"
#include "gui/widgets/control.h"
#include "gui/widgets/labels.h"

#include <vector>

namespace korvel::gui {
namespace {

// The margins of cards include their outline.
constexpr Margin form_card_margin{11, 11, 8, 10};
constexpr Margin section_card_margin{7, 9, 5, 7};
constexpr float arrow_side = 16;

Response add_card(Ui& ui, Id kind, const Layout& layout, Body body) {
    const Response response = add_container(ui, ui.next_id(kind), layout, body);
    ui.gap();
    return response;
}

Response add_section(Ui& ui, std::string_view title, float least_height, Body body) {
    const Layout layout{.min_size = {0, least_height},
                        .fill_width = true,
                        .frame = card_frame(ui.themed_text_style(), section_card_margin)};
    return add_card(ui, body.site(), layout, [&] {
        if (!title.empty())
            section_heading(ui, title);
        body();
    });
}

void paint_section_arrow(Ui& ui, const Response& response, bool open) {
    const Vec2 center = response.rect.at(anchor::left) + Vec2{arrow_side / 2, 0};
    paint_chevron(ui.painter(), center, pointing_down * ui.animate(response.id, open), state_colours(response).text);
    paint_focus_ring(response);
}

} // namespace

Response themed_central_panel(Ui& ui, Body body) {
    Window& window = ui.context().window();
    const Rect rect = ui.available_rect();
    const bool too_tall = window.options.fit_height && window.content_height > ui.context().tallest_window;
    ui.painter().fill(rect, ui.themed_text_style().central_fill);
    window.hidden_height = 0;
    float used = 0;
    ui.clipped(rect, [&] {
        const Layout layout{.frame = {.margin = Margin::all(metrics::panel_margin)}};
        used = ui.place(rect, layout, [&] { too_tall ? themed_scroll_body(ui, body) : body(); }).rect.height();
    });
    const float needed = ui.window_rect().height() - rect.height() + used + window.hidden_height;
    if (!window.content_height || differ(*window.content_height, needed)) {
        window.content_height = needed;
        ui.context().fit_height(window);
    }
    return ui.allocate(rect.size(), Sense::Hover);
}

Response themed_footer_panel(Ui& ui, Body buttons) {
    const Frame frame{.fill = ui.themed_text_style().panel_fill, .margin = Margin::symmetric(metrics::panel_margin, 8)};
    return ui.panel(Side::Bottom, "ui_theme_footer", {.frame = frame}, [&] { ui.row_from_right(buttons); });
}

void themed_scroll_body(Ui& ui, Body body, const ScrollTopLine& top_line) {
    constexpr float margin = metrics::panel_margin;
    const Rect rest = ui.available_rect();
    ScrollResult scrolled;
    ui.place({rest.min, rest.max + Vec2{margin, margin}}, {}, [&] {
        scrolled = ui.scroll_area(body.site(), {.keep_gutter = true},
                                  [&] { ui.container({.frame = {.margin = {.bottom = margin}}}, body); });
    });
    if (scrolled.offset.y > 0.5f)
        ui.painter().hline(rest.left(), rest.right() + margin - top_line.right_inset, rest.top() + 0.5f,
                           {1, ui.themed_text_style().*top_line.color});
    ui.context().window().hidden_height = scrolled.content_size.y - margin - rest.height();
    ui.allocate(rest.size());
}

namespace {

/// The heights of a lazy column's items, as last laid out at `width`; a negative height is not known yet.
struct LazyColumnHeights {
    float width = -1;
    std::vector<float> heights;
};

} // namespace

Response lazy_column(Ui& ui, Id id, std::size_t count, BodyOf<std::size_t> item) {
    LazyColumnHeights& known = ui.memory<LazyColumnHeights>(id);
    return ui.column([&] {
        if (known.heights.size() != count || differ(known.width, ui.available_width()))
            known = {.width = ui.available_width(), .heights = std::vector<float>(count, -1)};
        const Rect seen = ui.painter().clip();
        float measured = 0;
        std::size_t measured_count = 0;
        for (const float height : known.heights)
            if (height >= 0) {
                measured += height;
                ++measured_count;
            }
        for (std::size_t index = 0; index < count; ++index) {
            float& height = known.heights[index];
            const float top = ui.available_rect().top();
            const float guess = measured_count > 0 ? measured / static_cast<float>(measured_count) : 0;
            const float taken = height >= 0 ? height : guess;
            // An item is laid out when it may reach into sight, and always while nothing is known to guess by: a new
            // width lays out the items in sight, not the whole column again.
            if (measured_count > 0 && (top + taken < seen.top() || top > seen.bottom())) {
                ui.allocate({0, taken});
                continue;
            }
            const float laid_out = ui.column([&] { ui.with_id(id.at(index), [&] { item(index); }); }).rect.height();
            if (differ(laid_out, height)) {
                if (height < 0) {
                    measured += laid_out;
                    ++measured_count;
                } else {
                    measured += laid_out - height;
                }
                height = laid_out;
                ui.request_relayout();
            }
        }
    });
}

Frame card_frame(const ThemePalette& theme, Margin margin) {
    return {theme.card_fill, {1, theme.border}, metrics::card_radius, theme.card_shadow, margin};
}

Frame popup_frame(const ThemePalette& theme, Margin margin) {
    return {theme.window_fill, {1, theme.open.stroke}, metrics::card_radius, theme.popup_shadow, margin};
}

Response Ui::titled_card(std::string_view title, Body body) {
    return add_card(*this, body.site(),
                    {.fill_width = true, .frame = card_frame(themed_text_style(), form_card_margin)}, [&] {
                        if (!title.empty()) {
                            with_themed_style(*this, title);
                            space(2);
                        }
                        body();
                    });
}

Response themed_card(Ui& ui, Body body, Margin margin) {
    return add_card(ui, body.site(), {.fill_width = true, .frame = card_frame(ui.themed_text_style(), margin)}, body);
}

Response flow_section_card(Ui& ui, std::string_view title, Body body) {
    return add_section(ui, title, 0, body);
}

Response section_card(Ui& ui, std::string_view title, Body body) {
    return add_section(ui, title, ui.available_height(), body);
}

Response callout_frame(Ui& ui, StatusKind kind, Body body) {
    const Color tone = ui.themed_text_style().of(kind);
    const Frame frame{
        .fill = tone.faded(0.08f), .stroke = {1, tone.faded(0.45f)}, .radius = 6, .margin = Margin::symmetric(10, 7)};
    return ui.container({.fill_width = ui.flow() == Flow::Down, .frame = frame}, body);
}

bool& section_open(Ui& ui, Id id, bool initially_open) {
    auto& open = ui.memory<std::optional<bool>>(id);
    return open ? *open : open.emplace(initially_open);
}

Response collapse_arrow(Ui& ui, bool& open) {
    const Response response = ui.allocate({arrow_side, metrics::interact_height}, Sense::Click, "arrow");
    open ^= response.clicked;
    paint_section_arrow(ui, response, open);
    ui.describe(response, {.role = Role::Button, .label = open ? "▼" : "▶", .selected = open});
    return response;
}

Response collapsing_header(Ui& ui, Id id, std::string_view title, bool initially_open, Body body) {
    bool& open = section_open(ui, id, initially_open);
    const float indent = arrow_side + 2;
    const TextLayoutRef text = ui.layout_text(title, {}, {wrap_width(ui) - indent});
    const Response response = ui.allocate({indent + text->size.x, control_height(ui, text->size.y)}, Sense::Click, id);
    open ^= response.clicked;
    paint_section_arrow(ui, response, open);
    paint_text_in(ui.painter(), response.rect, indent, text, state_colours(response).text);
    ui.describe(response, {.role = Role::Button, .label = title, .selected = open});
    if (open)
        ui.with_id(id, [&] { indented(ui, body, indent); });
    return response;
}

Response collapsible_card(Ui& ui, Id id, std::string_view title, bool initially_open, Body body) {
    bool& open = section_open(ui, id, initially_open);
    const auto contents = [&] {
        const Response header = ui.allocate({ui.available_width(), metrics::interact_height}, Sense::Click, id);
        open ^= header.clicked;
        paint_section_arrow(ui, header, open);
        paint_text_in(ui.painter(), header.rect, arrow_side + 2,
                      ui.layout_text(title, card_title_style(ui.themed_text_style())), ui.themed_text_style().accent);
        ui.describe(header, {.role = Role::Button, .label = title, .selected = open});
        if (open)
            ui.column(body);
    };
    Response card;
    ui.with_id(id, [&] { card = ui.titled_card(contents); });
    return card;
}

Response indented(Ui& ui, Body body, float points) {
    return ui.container({.frame = {.margin = {.left = points}}}, body);
}

Response Toolbar::item(Body controls) {
    constexpr float separator_width = 4;
    Window& window = ui_.context().window();
    const Id id = ui_.next_id(controls.site());
    const float width = window.measure(id).natural_width;
    const float lead = separator_width + ui_.style().item_spacing.x;
    if (window.scope.region->wraps(lead + width))
        ui_.end_row();
    if (!window.scope.region->at_line_start())
        ui_.separator(separator_width);
    const Response response =
        add_container(ui_, id, {.flow = Flow::Right, .min_size = {0, metrics::interact_height}}, controls);
    if (differ(window.measure(id).natural_width, width))
        ui_.request_relayout();
    return response;
}

Response toolbar_flow_layout(Ui& ui, BodyOf<Toolbar&> items) {
    const Layout rows{.flow = Flow::Wrap, .min_size = {0, metrics::interact_height + 4}};
    return add_container(ui, ui.next_id(items.site()), rows, [&] {
        Toolbar toolbar(ui);
        items(toolbar);
    });
}

} // namespace korvel::gui
