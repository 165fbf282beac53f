#include "ui/filters/calculation_order_row.h"

#include "gui/widgets/control.h"

#include <algorithm>
#include <array>

namespace korvel::ui {
namespace {

constexpr std::array<std::string_view, 3> stage_names{"IIR", "Magnitude", "Phase"};

constexpr Text description{
    "The order in which the IIR filters and the corrections are calculated: each from the response through those before it. Drag one to move it.",
    "L'ordre dans lequel les filtres IIR et les corrections sont calculés\u00a0: chacun à partir de la réponse passée par ceux qui le précèdent. Faites-en glisser un pour le déplacer."};

using StageButtons = std::array<gui::Response, stage_names.size()>;

gui::Response calculation_stage_button(gui::Ui& ui, dsp::Stage stage) {
    const std::string_view name = stage_names[static_cast<std::size_t>(stage)];
    const gui::Vec2 size{ui.text_size(name).x + 2 * ui.style().button_padding.x, gui::metrics::control_height};
    const gui::Response response = ui.allocate(size, gui::Sense::Drag, "stage");
    const gui::WidgetStateColours& colours = gui::state_colours(response);
    ui.painter().box(response.rect, {.fill = response.dragged ? ui.style().selection_fill : colours.weak_fill,
                                     .stroke = {1, colours.stroke},
                                     .radius = gui::metrics::control_radius});
    ui.painter().text(response.rect.center(), gui::anchor::center, name,
                      {.color = response.dragged ? ui.style().selection_text : colours.text});
    ui.describe(response, {.role = gui::Role::Button, .label = name, .selected = response.dragged});
    return response.cursor(gui::Cursor::Grab);
}

void stage_arrow(gui::Ui& ui) {
    const gui::Vec2 centre = ui.allocate({8, gui::metrics::interact_height}).center();
    const gui::Vec2 points[] = {centre + gui::Vec2{-2, -4}, centre + gui::Vec2{2, 0}, centre + gui::Vec2{-2, 4}};
    ui.painter().polyline(points, {1.4f, ui.themed_text_style().text_muted});
}

/// Marks the gap before button `slot`, or the end of the row.
void paint_insertion_marker(gui::Ui& ui, const StageButtons& buttons, std::size_t slot) {
    const gui::Rect& first = buttons.front().rect;
    const float x = slot == 0                ? first.left() - 3
                    : slot == buttons.size() ? buttons.back().rect.right() + 3
                                             : (buttons[slot - 1].rect.right() + buttons[slot].rect.left()) / 2;
    ui.painter().vline(x, first.top(), first.bottom(), {2, ui.style().selection_fill});
}

/// Follows the drag of a button, and gives the move when it is let go in another place.
std::optional<gui::RowMove> dropped_stage(gui::Ui& ui, const StageButtons& buttons) {
    const auto dragged =
        std::ranges::find_if(buttons, [](const gui::Response& button) { return button.dragged || button.drag_ended; });
    if (dragged == buttons.end())
        return std::nullopt;
    ui.set_cursor(gui::Cursor::Grabbing);
    const auto slot = static_cast<std::size_t>(std::ranges::count_if(
        buttons, [&](const gui::Response& button) { return ui.input().last_pointer.x > button.rect.center().x; }));
    const auto from = static_cast<std::size_t>(dragged - buttons.begin());
    const std::size_t to = from < slot ? slot - 1 : slot;
    if (to == from)
        return std::nullopt;
    if (dragged->drag_ended)
        return gui::RowMove{from, to};
    paint_insertion_marker(ui, buttons, slot);
    return std::nullopt;
}

} // namespace

bool calculation_order_row(gui::Ui& ui, dsp::COR& cor, Help help) {
    const dsp::CalculationOrder order = cor.effective_calculation_order();
    StageButtons buttons;
    ui.row([&] {
        help(ui.label(tr("Calculation order", "Ordre de calcul")), HelpTopic::CalculationOrder, description);
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i > 0)
                stage_arrow(ui);
            buttons[i] = help(calculation_stage_button(ui, order[i]), HelpTopic::CalculationOrder, description);
        }
    });
    ui.gap();
    const std::optional<gui::RowMove> move = dropped_stage(ui, buttons);
    if (move) {
        cor.calculation_order = dsp::move_stage(order, move->from, move->to);
        ui.request_repaint();
    }
    return move.has_value();
}

} // namespace korvel::ui
