#include "gui/widgets/choices.h"

#include "gui/core/context.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/control.h"

namespace korvel::gui {
namespace {

constexpr float mark_side = 14;
constexpr float mark_gap = 6;
constexpr float combo_arrow_width = 20;

Response flip_on_click(Response response, bool& on) {
    response.edits_value = true;
    response.changed = response.clicked;
    on ^= response.clicked;
    return response;
}

void paint_switch(Ui& ui, const Response& response, const Rect& track, bool on) {
    const ThemePalette& theme = ui.themed_text_style();
    const Painter painter = ui.painter();
    const float t = ui.animate(response.id, on);
    const bool hovered = response.hovered && response.enabled;
    const float radius = track.height() / 2;
    const Color lit = theme.accent_fill.mixed(white, hovered ? 0.12f : 0);
    painter.box(track, {.fill = theme.inactive.fill.mixed(lit, t),
                        .stroke = {1, hovered && t < 0.5f ? theme.hovered.stroke : transparent},
                        .radius = radius});
    const Vec2 knob{std::lerp(track.left() + radius, track.right() - radius, t), track.center().y};
    painter.box(Rect{knob, knob}.expanded(radius - 2),
                {.fill = theme.toggle_knob.mixed(white, t), .radius = radius, .shadow = theme.knob_shadow});
    paint_focus_ring(response, radius);
}

constexpr Vec2 switch_size{32, metrics::interact_height};

/// A clickable mark of this size followed by a label; gives the mark's rectangle too.
std::pair<Response, Rect> labelled_mark(Ui& ui, Vec2 mark, float gap, std::string_view label, Id kind) {
    const TextLayoutRef text = ui.layout_text(label, {}, {.max_width = std::max(wrap_width(ui) - mark.x - gap, 60.0f)});
    const Vec2 size{mark.x + (label.empty() ? 0 : gap + text->size.x),
                    std::max(metrics::interact_height, text->size.y)};
    const Response response = ui.allocate(size, Sense::Click, kind);
    const bool lit = response.hovered && response.enabled;
    paint_text_in(ui.painter(), response.rect, mark.x + gap, text,
                  lit ? ui.themed_text_style().text : ui.style().text_color);
    return {response, Rect::anchored(response.rect.at(anchor::left), anchor::left, mark)};
}

void paint_mark_frame(const Response& response, const Rect& mark, bool on, float radius) {
    const ThemePalette& theme = response.ui->themed_text_style();
    const Stroke rim{1, response.hovered && response.enabled ? theme.active.stroke : theme.hovered.stroke};
    response.ui->painter().box(
        mark, {.fill = on ? theme.accent_fill : theme.text_edit_fill, .stroke = on ? Stroke{} : rim, .radius = radius});
    paint_focus_ring(response);
}

/// An option of a list, which spans the list.
Response list_entry(Ui& ui, bool selected, std::string_view text, const TextStyle& text_style) {
    const Style& style = ui.style();
    const TextLayoutRef layout = ui.layout_text(text, text_style, {wrap_width(ui)});
    const Rect rect =
        allocate_stretched(ui, {layout->size.x, control_height(ui, layout->size.y)}).expanded({popup_inset, 0});
    const Response response = ui.interact(rect, ui.next_id("option"), Sense::Click);
    const bool lit = response.enabled && (response.hovered || response.focused);
    if (selected || lit)
        ui.painter().fill(rect, selected ? style.selection_fill : ui.themed_text_style().hovered.weak_fill,
                          metrics::control_radius);
    paint_text_in(ui.painter(), rect, popup_inset, layout,
                  selected ? style.selection_text : state_colours(response).text);
    ui.describe(response, {.role = Role::Choice, .label = text, .selected = selected});
    if (selected && popup_just_opened(ui))
        ui.scroll_to(rect);
    return response;
}

} // namespace

Response toggle_switch(Ui& ui, bool& on, std::string_view label) {
    const Response response = flip_on_click(ui.allocate(switch_size, Sense::Click, "switch"), on);
    paint_switch(ui, response, response.rect, on);
    ui.describe(response, {.role = Role::Switch, .label = label, .selected = on});
    return response;
}

Response labelled_toggle(Ui& ui, bool& on, std::string_view label) {
    const auto [clicked, track] = labelled_mark(ui, switch_size, 8, label, "switch");
    const Response response = flip_on_click(clicked, on);
    paint_switch(ui, response, track, on);
    ui.describe(response, {.role = Role::Switch, .label = label, .selected = on});
    return response;
}

Response checkbox(Ui& ui, bool& checked, std::string_view label) {
    const auto [clicked, mark] = labelled_mark(ui, {mark_side, mark_side}, mark_gap, label, "checkbox");
    const Response response = flip_on_click(clicked, checked);
    paint_mark_frame(response, mark, checked, 3);
    if (checked)
        paint_check_mark(ui.painter(), mark.center(), ui.themed_text_style().on_accent);
    ui.describe(response, {.role = Role::Switch, .label = label, .selected = checked});
    return response;
}

Response radio_button(Ui& ui, bool selected, std::string_view label) {
    const auto [response, mark] = labelled_mark(ui, {mark_side, mark_side}, mark_gap, label, "radio");
    paint_mark_frame(response, mark, selected, mark_side / 2);
    if (selected)
        ui.painter().fill(mark.shrunk(4), ui.themed_text_style().on_accent, mark_side);
    ui.describe(response, {.role = Role::Choice, .label = label, .selected = selected});
    return response;
}

Response selectable(Ui& ui, bool selected, std::string_view text, const TextStyle& style) {
    const std::optional<PopupKind> popup = enclosing_popup(ui);
    if (!popup || ui.flow() != Flow::Down)
        return button(ui, text, {.text = style, .selected = selected, .flat = true, .role = Role::Choice});
    const Response response = list_entry(ui, selected, text, style);
    if (response.clicked && popup != PopupKind::Panel)
        ui.close_popup();
    return response;
}

float checkbox_mark_width() {
    return mark_side + mark_gap;
}

float combo_box_width(Ui& ui, std::string_view text) {
    return std::max(ui.text_size(text).x + ui.style().button_padding.x + combo_arrow_width, ui.style().field_width);
}

Response combo_box(Ui& ui, Id id, std::string_view shown, const ComboOptions& options, Body entries) {
    const float padding = ui.style().button_padding.x;
    const float around_text = padding + combo_arrow_width;
    const float wanted = options.width > 0 ? options.width : combo_box_width(ui, shown);
    const float width = std::min(wanted, wrap_width(ui));
    const Response response = ui.allocate({width, control_height(ui)}, Sense::Click, id);
    const bool open = toggle_popup(ui, response, options.stay_open ? PopupKind::Panel : PopupKind::List);

    const WidgetStateColours& colours = open ? ui.themed_text_style().open : state_colours(response);
    const TextLayoutRef text = ui.layout_text(shown, {}, {width - around_text, true});
    const Painter painter = ui.painter();
    painter.box(response.rect,
                {.fill = colours.weak_fill, .stroke = {1, colours.stroke}, .radius = metrics::control_radius});
    paint_text_in(painter, response.rect, padding, text, colours.text);
    paint_chevron(painter, response.rect.at(anchor::right) - Vec2{combo_arrow_width / 2, 0}, pointing_down,
                  ui.themed_text_style().text_secondary);
    paint_focus_ring(response);
    ui.describe(response, {.role = Role::Combo, .value = shown, .selected = open});
    show_popup(ui, response.id, response.rect, entries, options.max_height);
    return response.tooltip(text->elided ? shown : "");
}

Response segmented_choice(Ui& ui, std::string_view caption, bool wrap, Body options) {
    if (!caption.empty())
        ui.label(caption);
    const ThemePalette& theme = ui.themed_text_style();
    const Layout track{.flow = wrap ? Flow::Wrap : Flow::Right,
                       .spacing = Vec2{2, 2},
                       .frame = {.fill = theme.code_fill, .radius = 6, .margin = Margin::all(2)}};
    return ui.container(track, [&] {
        ui.style().button_padding = {8, 1};
        if (!ui.enabled()) {
            ui.style().selection_fill = theme.inactive.fill;
            ui.style().selection_text = theme.text;
        }
        options();
    });
}

bool tab_bar(Ui& ui, std::size_t& selected, std::span<const std::string_view> tabs) {
    const ThemePalette& theme = ui.themed_text_style();
    const std::size_t before = selected;
    const Frame frame{.fill = theme.card_fill, .stroke = {1, theme.border}, .radius = 6, .margin = Margin::all(3)};
    ui.container({.flow = Flow::Wrap, .spacing = Vec2{2, 2}, .frame = frame}, [&] {
        ui.style().button_padding = {10, 3};
        ui.style().selection_fill = theme.inactive.weak_fill;
        ui.style().selection_text = theme.text;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const Rect tab = selectable_value(ui, selected, i, tabs[i]).rect;
            if (i == selected)
                ui.painter().fill({{tab.left() + 8, tab.bottom() - 2}, {tab.right() - 8, tab.bottom()}}, theme.accent,
                                  1);
        }
    });
    ui.gap();
    return selected != before;
}

bool tab_bar(Ui& ui, std::size_t& selected, std::initializer_list<std::string_view> tabs) {
    return tab_bar(ui, selected, std::span(tabs));
}

} // namespace korvel::gui
