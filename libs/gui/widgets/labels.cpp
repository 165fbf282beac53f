#include "gui/widgets/labels.h"

#include "gui/widgets/control.h"
#include "gui/widgets/help.h"

namespace korvel::gui {
namespace {

/// A caption in an area that is fainter than this is greyed.
constexpr float faint_opacity = 0.56f;

Response add_text(Ui& ui, const TextLayoutRef& layout, std::string_view text) {
    const Response response = ui.allocate(layout->size, Sense::Hover, "label");
    ui.painter().text(response.rect.min, layout, ui.style().text_color);
    ui.describe(response, {.role = Role::Label, .label = text});
    return response;
}

TextStyle caption_style(Color color) {
    return {.size = 10.5f, .color = color, .bold = true, .letter_spacing = 0.6f};
}

TextStyle title_style(Color color) {
    return {.size = 17, .color = color, .bold = true};
}

} // namespace

Response Ui::label(std::string_view text, const TextStyle& style) {
    return add_text(*this, layout_text(text, style, {.max_width = wrap_width(*this)}), text);
}

Response rich_label(Ui& ui, std::span<const TextRun> runs, Align align) {
    std::string text;
    for (const TextRun& run : runs)
        text += run.text;
    return add_text(ui, ui.layout_text(runs, {.max_width = wrap_width(ui), .align = align}), text);
}

Response rich_label(Ui& ui, std::initializer_list<TextRun> runs, Align align) {
    return rich_label(ui, std::span(runs), align);
}

Response elided_label(Ui& ui, std::string_view text, const TextStyle& style, float max_width) {
    const TextLayoutRef layout = ui.layout_text(text, style, {std::min(max_width, ui.available_width()), true});
    return add_text(ui, layout, text).tooltip(layout->elided ? text : "");
}

std::string_view trim_label_end(std::string_view text) {
    constexpr std::string_view endings[] = {" ", "\u00a0", ":", "—", "\u202f"};
    for (;;) {
        const auto* found =
            std::ranges::find_if(endings, [&](std::string_view ending) { return text.ends_with(ending); });
        if (found == std::end(endings))
            return text;
        text.remove_suffix(found->size());
    }
}

Response field_label(Ui& ui, std::string_view text) {
    return ui.label(trim_label_end(text));
}

float max_trimmed_text_width(Ui& ui, std::span<const std::string_view> texts) {
    float widest = 0;
    for (const std::string_view text : texts)
        widest = std::max(widest, ui.text_size(trim_label_end(text)).x);
    return widest;
}

Response ui_hint_label(Ui& ui, std::string_view text) {
    return ui.label(text, {.size = metrics::small_text, .color = ui.themed_text_style().text_muted});
}

Response kind_label(Ui& ui, StatusKind kind, std::string_view text, TextStyle style) {
    style.color = ui.themed_text_style().of(kind);
    return ui.label(text, style);
}

void ui_section_heading(Ui& ui, std::string_view title, std::string_view caption) {
    ui.label(title, title_style(ui.themed_text_style().accent));
    if (!caption.empty())
        ui.label(caption, {.color = ui.themed_text_style().text_muted});
    ui.gap();
}

void section_title_row(Ui& ui, std::string_view title, Body controls, std::optional<Color> color) {
    ui.row([&] {
        ui.label(title, title_style(color.value_or(ui.themed_text_style().accent)));
        controls();
    });
    ui.gap();
}

Response ui_heading_label(Ui& ui, std::string_view text) {
    ui.space(4);
    return ui.label(text, {.size = 15, .color = ui.themed_text_style().accent, .bold = true});
}

Response section_heading(Ui& ui, std::string_view text) {
    return ui.label(text, {.size = 14, .color = ui.themed_text_style().accent, .bold = true});
}

TextStyle card_title_style(const ThemePalette& theme) {
    return {.size = 11.5f, .color = theme.accent, .bold = true, .letter_spacing = 0.8f};
}

Response with_themed_style(Ui& ui, std::string_view title) {
    return ui.row([&] {
        ui.painter().fill(ui.allocate({3, 12}), ui.themed_text_style().accent_fill, 1);
        ui.gap(6);
        add_text(ui, ui.layout_text(title, card_title_style(ui.themed_text_style()), {.max_width = wrap_width(ui)}),
                 title);
    });
}

Response small_accent_label(Ui& ui, std::string_view text) {
    return ui.label(trim_label_end(text), caption_style(ui.themed_text_style().accent));
}

void caption_rule(Ui& ui, std::string_view caption, std::string_view help, std::string_view anchor) {
    ui.space(2);
    const float right = ui.available_rect().left() + ui.stretch_width();
    ui.row([&] {
        const Color color =
            ui.opacity() <= faint_opacity ? ui.themed_text_style().text_muted : ui.themed_text_style().accent;
        Rect last = ui.label(caption, caption_style(color)).rect;
        if (!help.empty())
            last = help_marker(ui, help, anchor).rect;
        if (right > last.right() + 6)
            ui.painter().hline(last.right() + 6, right, last.center().y, {1, ui.themed_text_style().border});
    });
}

Response status_badge(Ui& ui, std::string_view text, Color color, Sense sense) {
    const TextLayoutRef layout =
        ui.layout_text(text, {.size = metrics::small_text}, {.max_width = wrap_width(ui) - 12});
    const Response response = ui.allocate(layout->size + Vec2{12, 2}, sense, "badge");
    const bool lit = sense != Sense::Hover && response.hovered;
    ui.painter().fill(response.rect, color.faded(lit ? 0.24f : 0.14f), 9);
    paint_text_in(ui.painter(), response.rect, 6, layout, color);
    paint_focus_ring(response, 9);
    ui.describe(response, {.role = sense == Sense::Hover ? Role::Label : Role::Button, .label = text});
    return response;
}

Response status_chip(Ui& ui, std::string_view text, Color dot) {
    constexpr Vec2 around_text{29, 4};
    const ThemePalette& theme = ui.themed_text_style();
    const TextLayoutRef layout =
        ui.layout_text(text, {}, {std::max(ui.available_width() - around_text.x, 24.0f), true});
    const Response response = ui.allocate(layout->size + around_text, Sense::Hover, "chip");
    const Painter painter = ui.painter();
    painter.box(response.rect, {.fill = theme.card_fill, .stroke = {1, theme.border}, .radius = 9});
    painter.circle(response.rect.at(anchor::left) + Vec2{11, 0}, 4, dot);
    paint_text_in(painter, response.rect, 20, layout, theme.text);
    ui.describe(response, {.role = Role::Label, .label = text});
    return response.tooltip(layout->elided ? text : "");
}

void paint_rect_outline(Ui& ui, const Rect& row, Color color) {
    ui.painter().fill(Rect::from_size(row.min + Vec2{1, 1}, {3, row.height() - 2}), color, {5, 0, 0, 5});
}

Response picture(Ui& ui, Texture texture, Vec2 size) {
    const Response response = ui.allocate(size, Sense::Hover, "picture");
    ui.painter().image(response.rect, std::move(texture));
    return response;
}

} // namespace korvel::gui
