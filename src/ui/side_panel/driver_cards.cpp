#include "ui/side_panel/driver_cards.h"

#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_limits.h"
#include "app/measurements/measurement_list.h"
#include "base/format.h"
#include "gui/gui.h"

namespace korvel::ui {
namespace {

constexpr float card_gap = 6;
constexpr float disabled_opacity = 0.55f;
constexpr std::string_view management_anchor = "driver-processing#driver-management";

/// One card while it is drawn.
struct Card {
    Panel& panel;
    gui::Ui& ui;
    const CardKind& kind;
    std::size_t index;
    project::Driver& driver;
};

gui::Response with_help(const gui::Response& response, const CardHelp& help) {
    return help.anchor.empty() ? response.tooltip(tr(help.text)) : response.on_hover_help(help.text, help.anchor);
}

void title_handle(const Card& card, bool& open) {
    const gui::ThemePalette& theme = card.ui.themed_text_style();
    const std::string title =
        card.driver.file_name ? *card.driver.file_name : sformat("{} {}", tr(card.kind.noun), card.index + 1);
    const gui::TextStyle style{
        .size = 13.5f, .color = card.driver.enabled ? theme.text : theme.text_muted, .bold = true};
    const gui::Response handle = gui::drag_handle(card.ui, card.kind.list, card.index, title, style);
    if (handle.hovered)
        handle.tooltip(title + "\n" + tr("Drag to reorder", "Glisser pour réordonner"));
    open ^= handle.clicked;
}

void header_row(const Card& card, bool& open) {
    gui::Ui& ui = card.ui;
    ui.container({.flow = gui::Flow::Right, .min_size = {0, 22}}, [&] {
        gui::collapse_arrow(ui, open);
        ui.gap(2);
        ui.row_from_right([&] {
            if (bool enabled = card.driver.enabled; with_help(gui::toggle_switch(ui, enabled), card.kind.enable))
                card.panel.changed |= app::set_driver_enabled(card.driver, enabled);
            ui.container({.flow = gui::Flow::Right, .width = ui.available_width()}, [&] { title_handle(card, open); });
        });
    });
}

void ir_row(const Card& card) {
    gui::Ui& ui = card.ui;
    ui.row([&] {
        if (with_help(ui.button(tr("Manage IR", "Gérer les RI")), card.kind.manage_ir))
            card.panel.action = panel_action::OpenIrWindow{card.index};
        if (app::has_ir_loaded(card.driver))
            gui::kind_label(ui, gui::StatusKind::Success, tr("✅ IR loaded", "✅ RI chargée"),
                            {.size = gui::metrics::small_text});
        else
            gui::ui_hint_label(ui, tr("No IR loaded", "Aucune RI chargée"));
    });
}

/// The look of the small buttons that show one glyph.
gui::ButtonOptions glyph_options(bool enabled) {
    return {.text = {.size = 14}, .min_size = {24, 20}, .padding = gui::Vec2{-2, -2}, .enabled = enabled};
}

void clipboard_buttons(const Card& card) {
    if (gui::button(card.ui, "📋", glyph_options(true))
            .on_hover_help(tr("Copy this driver's parameters (IRs and name excluded)",
                              "Copier les paramètres de ce HP (sauf les RI et le nom)"),
                           management_anchor))
        card.panel.action = panel_action::CopyDriver{card.index};
    if (gui::button(card.ui, "📥", glyph_options(card.panel.copied_driver.has_value()))
            .on_hover_help(tr("Paste copied parameters onto this driver (IRs and name preserved)",
                              "Coller les paramètres copiés sur ce HP (les RI et le nom sont conservés)"),
                           management_anchor)
            .disabled_tooltip(
                tr("Copy the parameters of a driver with 📋 first", "Copiez d'abord les paramètres d'un HP avec 📋")))
        card.panel.action = panel_action::PasteDriver{card.index};
}

void move_buttons(const Card& card, std::size_t count) {
    if (gui::sort_arrow_icon(card.ui, true, card.index > 0).tooltip(tr(card.kind.move_up)))
        card.panel.action = panel_action::MoveDriver{card.index, card.index - 1};
    if (gui::sort_arrow_icon(card.ui, false, card.index + 1 < count).tooltip(tr(card.kind.move_down)))
        card.panel.action = panel_action::MoveDriver{card.index, card.index + 1};
}

void remove_button(const Card& card) {
    const gui::Color red = card.ui.themed_text_style().error;
    gui::ButtonOptions options = glyph_options(true);
    options.hovered = {red.faded(0.18f), {}, red};
    options.pressed = {red.faded(0.3f), {}, red};
    if (with_help(gui::button(card.ui, "🗑", options), card.kind.remove))
        card.panel.action = panel_action::RemoveDriver{card.index};
}

void controls_row(const Card& card) {
    gui::Ui& ui = card.ui;
    project::Project& project = card.panel.project;
    ui.row([&] {
        ui.style().item_spacing.x = 4;
        if (with_help(ui.button("Solo"), card.kind.solo))
            card.panel.changed |= app::solo_driver(project, card.index);
        if (with_help(ui.button(tr("All", "Tous")), card.kind.all))
            card.panel.changed |= app::enable_all_drivers(project);
        if (card.kind.has_clipboard) {
            ui.gap(10);
            clipboard_buttons(card);
        }
        if (const std::size_t count = project.drivers().size(); count > 1) {
            ui.gap(10);
            move_buttons(card, count);
        }
        if (app::can_remove_driver(project))
            ui.row_from_right([&] { remove_button(card); });
    });
}

/// Shows the top `share` of the body, which is how a card slides open and shut.
void unfolded(gui::Ui& ui, float share, float& full_height, gui::Body body) {
    if (share <= 0)
        return;
    gui::Layout layout{.fill_width = true};
    gui::Rect visible = ui.painter().clip();
    if (share < 1) {
        layout.height = std::round(share * full_height);
        visible.max.y = ui.available_rect().top() + *layout.height;
    }
    ui.clipped(visible, [&] { ui.container(layout, [&] { full_height = ui.column(body).rect.height(); }); });
}

gui::Frame frame_of(const Card& card) {
    const gui::ThemePalette& theme = card.ui.themed_text_style();
    gui::Frame frame = gui::card_frame(theme, {10, 8, 5, 6});
    if (!card.driver.enabled) {
        frame.fill = theme.surface_alt;
        frame.stroke = card.kind.outlined_in_colour ? gui::Stroke{1, theme.text_muted.faded(0.6f)} : gui::Stroke{};
    } else if (card.kind.outlined_in_colour) {
        frame.stroke.color = gui::curve_colour(card.index);
    }
    return frame;
}

/// What a card remembers; it follows its driver through the list.
struct Fold {
    bool open = true;
    float body_height = 0;
};

gui::Rect show_card(const Card& card, gui::BodyOf<std::size_t> settings) {
    gui::Ui& ui = card.ui;
    const gui::Id id = card.kind.list.at(card.driver.uid);
    Fold& fold = ui.memory<Fold>(id);
    const auto body = [&] {
        ir_row(card);
        settings(card.index);
        ui.separator();
        controls_row(card);
        ui.space(1);
    };
    gui::Rect rect;
    ui.with_id(id, [&] {
        rect = ui.container({.fill_width = true, .frame = frame_of(card)}, [&] {
                     header_row(card, fold.open);
                     ui.faded(card.driver.enabled ? 1 : disabled_opacity,
                              [&] { unfolded(ui, ui.animate(id, fold.open), fold.body_height, body); });
                 }).rect;
    });
    if (card.driver.enabled && !card.kind.outlined_in_colour)
        gui::paint_rect_outline(ui, rect, gui::curve_colour(card.index));
    ui.gap(card_gap);
    return rect;
}

void add_button(Panel& panel, const CardKind& kind) {
    gui::Ui& ui = panel.ui;
    const gui::ThemePalette& theme = ui.themed_text_style();
    const gui::ButtonOptions options{.min_size = {ui.available_width(), 26},
                                     .radius = gui::metrics::card_radius,
                                     .idle = gui::ButtonColours{gui::transparent, theme.divider, theme.text_secondary}};
    if (with_help(gui::button(ui, kind.add_label, options), kind.add))
        panel.action = panel_action::AddDriver{};
    ui.gap(card_gap);
}

} // namespace

void show_driver_cards(Panel& panel, const CardKind& kind, gui::BodyOf<std::size_t> settings) {
    const std::span<project::Driver> drivers = panel.project.drivers();
    std::vector<gui::Rect> rects;
    rects.reserve(drivers.size());
    for (std::size_t index = 0; index < drivers.size(); ++index)
        rects.push_back(show_card({panel, panel.ui, kind, index, drivers[index]}, settings));
    if (const std::optional<gui::RowMove> move = gui::drop_target(panel.ui, kind.list, rects))
        panel.action = panel_action::MoveDriver{move->from, move->to};
    if (app::can_add_driver(panel.project))
        add_button(panel, kind);
}

} // namespace korvel::ui
