#include "gui/widgets/buttons.h"

#include "base/language.h"
#include "gui/widgets/control.h"

namespace korvel::gui {
namespace {

ButtonColours colours_of(const Response& response, const ButtonOptions& options) {
    const bool pressed = response.held;
    const bool hovered = response.hovered && response.enabled;
    if (const auto& own = pressed ? options.pressed : hovered ? options.hovered : options.idle)
        return *own;
    const Style& style = response.ui->style();
    if (options.selected)
        return {style.selection_fill.mixed(white, hovered ? 0.08f : 0), {}, style.selection_text};
    const WidgetStateColours& state = state_colours(response);
    if (options.flat)
        return {hovered || pressed ? state.weak_fill : transparent, {}, state.text};
    return {state.weak_fill, state.stroke, state.text};
}

/// The shape that the buttons of a dialog share.
ButtonOptions action_options(bool enabled) {
    return {.min_size = {72, 22}, .padding = Vec2{11, 2}, .radius = 6, .enabled = enabled};
}

ButtonOptions icon_options(bool enabled, float size) {
    return {.text = {.size = size}, .min_size = {20, 20}, .padding = Vec2{-2, -2}, .enabled = enabled};
}

} // namespace

Response button(Ui& ui, std::string_view text, const ButtonOptions& options) {
    const Vec2 padding = options.padding.value_or(ui.style().button_padding);
    const TextLayoutRef layout = ui.layout_text(text, options.text);
    const Vec2 size = layout->size + padding * 2;
    Response response;
    ui.enabled_if(options.enabled, [&] {
        response = ui.allocate({std::max(size.x, options.min_size.x), std::max(size.y, options.min_size.y)},
                               Sense::Click, "button");
        const ButtonColours colours = colours_of(response, options);
        const Painter painter = ui.painter();
        painter.box(response.rect, {.fill = colours.fill, .stroke = {1, colours.stroke}, .radius = options.radius});
        painter.text(response.rect.center() - layout->size / 2, layout, colours.text);
        paint_focus_ring(response, options.radius);
    });
    ui.describe(response, {.role = options.role, .label = text, .selected = options.selected});
    return response;
}

Response Ui::button(std::string_view text) {
    return gui::button(*this, text);
}

Response tinted_button(Ui& ui, std::string_view text, bool enabled) {
    const Color fill = ui.themed_text_style().accent_fill;
    const Color ink = ui.themed_text_style().on_accent;
    ButtonOptions options = action_options(enabled);
    options.idle = {fill, {}, ink};
    options.hovered = {fill.mixed(white, 0.12f), {}, ink};
    options.pressed = {fill.mixed(black, 0.15f), {}, ink};
    return button(ui, text, options);
}

Response outlined_button(Ui& ui, std::string_view text, bool enabled) {
    ButtonOptions options = action_options(enabled);
    options.idle = {transparent, ui.themed_text_style().divider, ui.themed_text_style().inactive.text};
    return button(ui, text, options);
}

Response kind_button(Ui& ui, StatusKind kind, std::string_view text, bool enabled) {
    const Color tone = ui.themed_text_style().of(kind);
    ButtonOptions options = action_options(enabled);
    options.idle = {tone.faded(0.12f), tone.faded(0.55f), tone};
    options.hovered = {tone, tone, ui.themed_text_style().on_accent};
    options.pressed = {tone.mixed(black, 0.15f), tone, ui.themed_text_style().on_accent};
    return button(ui, text, options);
}

Response icon_button(Ui& ui, std::string_view glyph, bool enabled, float size) {
    return button(ui, glyph, icon_options(enabled, size));
}

Response danger_icon_button(Ui& ui, std::string_view glyph, bool enabled) {
    const Color tone = ui.themed_text_style().error;
    ButtonOptions options = icon_options(enabled, 14);
    options.hovered = {tone, tone, ui.themed_text_style().on_accent};
    options.pressed = {tone.mixed(black, 0.15f), tone, ui.themed_text_style().on_accent};
    return button(ui, glyph, options);
}

Response sort_arrow_icon(Ui& ui, bool up, bool enabled) {
    return icon_button(ui, up ? "⬆" : "⬇", enabled, 18)
        .disabled_tooltip(up ? tr("Already at the top of the list", "Déjà en haut de la liste")
                             : tr("Already at the bottom of the list", "Déjà en bas de la liste"));
}

Response configure_button(Ui& ui, bool enabled, std::string_view hover_text, std::string_view why_disabled) {
    return button(ui, tr("Configure", "Configurer"), {.enabled = enabled})
        .tooltip(hover_text)
        .disabled_tooltip(why_disabled);
}

Response link(Ui& ui, std::string_view text, TextStyle style) {
    const TextFit fit{.max_width = wrap_width(ui)};
    const Response response = ui.allocate(ui.layout_text(text, style, fit)->size, Sense::Click, "link");
    style.underline |= response.hovered || response.focused;
    ui.painter().text(response.rect.min, ui.layout_text(text, style, fit), ui.themed_text_style().info);
    ui.describe(response, {.role = Role::Button, .label = text});
    return response.cursor(Cursor::Hand);
}

bool notice_row(Ui& ui, std::string_view text, bool enabled) {
    bool dismissed = false;
    ui.row([&] {
        ui.label(text, {.color = ui.themed_text_style().accent});
        ui.space(8);
        dismissed = icon_button(ui, "🗙", enabled).tooltip(tr("Dismiss", "Ignorer"));
    });
    ui.space(2);
    return dismissed;
}

} // namespace korvel::gui
