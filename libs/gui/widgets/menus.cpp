#include "gui/widgets/menus.h"

#include "gui/core/context.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/control.h"

namespace korvel::gui {
namespace {

constexpr float entry_height = 22;
constexpr float title_padding = 9;
constexpr float least_entry_width = 120;
/// The least distance between an entry's text and what stands at its right end.
constexpr float trailer_gap = 24;
constexpr float mark_width = 10;

/// A row of a menu, with room for something at its right end.
Response menu_entry(Ui& ui, std::string_view text, float trailer_width, Id id, bool lit) {
    const float around = trailer_width > 0 ? trailer_gap + trailer_width : 0;
    const TextLayoutRef layout = ui.layout_text(text, {}, {wrap_width(ui) - around, true});
    const Rect rect = allocate_stretched(ui, {std::max(layout->size.x + around, least_entry_width), entry_height})
                          .expanded({popup_inset, 0});
    const Response response = ui.interact(rect, id, Sense::Click);
    if (lit || (response.enabled && (response.hovered || response.focused)))
        ui.painter().fill(rect, ui.themed_text_style().hovered.weak_fill, metrics::control_radius);
    paint_text_in(ui.painter(), rect, popup_inset, layout, state_colours(response).text);
    return response;
}

Vec2 mark_center(const Rect& entry) {
    return entry.at(anchor::right) - Vec2{popup_inset + mark_width / 2, 0};
}

/// Whether the pointer has come to a widget and is not merely crossing it, sideways, on its way into a submenu.
bool pointer_chooses(Ui& ui, const Response& entry) {
    const Vec2 moved = ui.input().pointer_delta;
    if (!entry.hovered)
        return false;
    Window& window = ui.context().window();
    if (!window.popups.at(window.scope.popup_depth))
        return moved != Vec2{};
    constexpr double patience_s = 0.25;
    if (moved != Vec2{})
        window.popups.crossing_until_s = moved.x > std::abs(moved.y) / 2 ? ui.time() + patience_s : ui.time();
    const double wait_s = window.popups.crossing_until_s - ui.time();
    if (wait_s > 0)
        ui.request_repaint(wait_s);
    return wait_s <= 0 && !ui.has_focus();
}

Response submenu(Ui& ui, std::string_view title, Body entries) {
    const Id id = ui.next_id(entries.site());
    const bool open = is_popup_open(ui, id);
    const Response response = menu_entry(ui, title, mark_width, id, open);
    paint_chevron(ui.painter(), mark_center(response.rect), 0, ui.themed_text_style().text_secondary);
    if (!open && response.enabled && (response.clicked || pointer_chooses(ui, response)))
        open_popup(ui, id, PopupKind::Submenu);
    ui.describe(response, {.role = Role::Button, .label = title});
    show_popup(ui, id, response.rect, entries);
    return response;
}

Response bar_menu(Ui& ui, std::string_view title, Body entries) {
    const TextLayoutRef text = ui.layout_text(title);
    const Response response =
        ui.allocate({text->size.x + 2 * title_padding, entry_height}, Sense::Click, entries.site());
    // While one menu of the bar is open, pointing at another title opens that one.
    const Popups::Popup* other = ui.context().window().popups.at(0);
    if (other && other->kind == PopupKind::BarMenu && other->opener != response.id && response.hovered &&
        response.enabled) {
        open_popup(ui, response.id, PopupKind::BarMenu);
        ui.context().window().popups.at(0)->by_pointing = true;
    }
    if (toggle_popup(ui, response, PopupKind::BarMenu) || (response.hovered && response.enabled))
        ui.painter().fill(response.rect, ui.themed_text_style().hovered.weak_fill, metrics::control_radius);
    paint_text_in(ui.painter(), response.rect, title_padding, text, state_colours(response).text);
    paint_focus_ring(response);
    ui.describe(response, {.role = Role::Button, .label = title});
    show_popup(ui, response.id, response.rect, entries);
    return response;
}

} // namespace

Response menu_bar(Ui& ui, Body contents) {
    return ui.container({.flow = Flow::Right, .min_size = {0, entry_height}, .fill_width = true}, [&] {
        ui.context().window().scope.in_menu_bar = true;
        contents();
    });
}

Response menu(Ui& ui, std::string_view title, Body entries) {
    const Scope& scope = ui.context().window().scope;
    if (scope.popup_depth > 0)
        return submenu(ui, title, entries);
    if (scope.in_menu_bar) {
        const Response response = bar_menu(ui, title, entries);
        ui.gap(2);
        return response;
    }
    const Response response = ui.button(title);
    toggle_popup(ui, response, PopupKind::Menu);
    show_popup(ui, response.id, response.rect, entries);
    return response;
}

Response menu_item(Ui& ui, std::string_view text, const MenuItemOptions& options) {
    Response response;
    ui.enabled_if(options.enabled, [&] {
        const TextStyle hint{.color = ui.themed_text_style().text_muted};
        const float mark = options.checked ? mark_width + 8 : 0;
        response = menu_entry(ui, text, ui.text_size(options.shortcut, hint).x + mark, ui.next_id("entry"), false);
        ui.painter().text(response.rect.at(anchor::right) - Vec2{popup_inset + mark, 0}, anchor::right,
                          options.shortcut, hint);
        if (options.checked)
            paint_check_mark(ui.painter(), mark_center(response.rect), ui.themed_text_style().accent);
    });
    ui.describe(response, {.role = Role::Button, .label = text, .selected = options.checked});
    Window& window = ui.context().window();
    if (window.popups.at(window.scope.popup_depth) && pointer_chooses(ui, response)) {
        window.popups.close(window.scope.popup_depth);
        ui.request_relayout();
    }
    if (response.clicked && !options.keep_open)
        ui.close_popup();
    return response;
}

bool popup_below(Ui& ui, const Response& opener, Body contents) {
    const bool open = toggle_popup(ui, opener, PopupKind::Panel);
    show_popup(ui, opener.id, opener.rect, contents);
    return open;
}

} // namespace korvel::gui
