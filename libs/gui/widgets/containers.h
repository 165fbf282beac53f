#pragma once

#include "gui/ui.h"

namespace korvel::gui {

/// The body of a window: fills what the other panels left, and tells a `fit_height` window the height it needs.
Response themed_central_panel(Ui& ui, Body body);
/// The buttons at the bottom of a window, from right to left. Comes before the central panel.
Response themed_footer_panel(Ui& ui, Body buttons);
/// The line along the top of a scroll body that tells, once it has scrolled down, that content is hidden above.
struct ScrollTopLine {
    Color ThemePalette::*color = &ThemePalette::divider;
    float right_inset = metrics::panel_margin; ///< From the right edge of the visible area.
};

/// Scrolls the rest of the central panel, with the scroll bar at the window's edge.
void themed_scroll_body(Ui& ui, Body body, const ScrollTopLine& top_line = {});

/// A column of `count` items that lays out only those that can be seen, for a text or a list too long to lay out in
/// every frame. An item out of sight takes the height that it had when last laid out at this width, or until then
/// the mean height of those that were; each item's widgets keep their state under its index.
Response lazy_column(Ui& ui, Id id, std::size_t count, BodyOf<std::size_t> item);

/// The look of a card, for containers that need their own margin.
Frame card_frame(const ThemePalette& theme, Margin margin);
/// The look of a menu, a tooltip or a floating notice.
Frame popup_frame(const ThemePalette& theme, Margin margin);

/// A card with a tight margin, for toolbars, followed by a gap. `Ui::titled_card` is the one for forms.
Response themed_card(Ui& ui, Body body, Margin margin = {6, 6, 4, 4});
/// A card for a plot, with a heading unless the title is empty, followed by a gap.
Response flow_section_card(Ui& ui, std::string_view title, Body body);
/// The same as the last thing in its container: it takes all the space that remains.
Response section_card(Ui& ui, std::string_view title, Body body);
/// A block tinted in the colour of a status, for a warning or a tip.
Response callout_frame(Ui& ui, StatusKind kind, Body body);

/// Whether a collapsible section is open; kept by the window under `id`.
bool& section_open(Ui& ui, Id id, bool initially_open);
/// The arrow of a section with a header of the caller's making; a click flips `open`.
Response collapse_arrow(Ui& ui, bool& open);
/// A title that shows or hides the indented body when clicked; returns the title's response.
Response collapsing_header(Ui& ui, Id id, std::string_view title, bool initially_open, Body body);
/// A card whose title shows or hides the body when clicked.
Response collapsible_card(Ui& ui, Id id, std::string_view title, bool initially_open, Body body);
/// Moves the body to the right.
Response indented(Ui& ui, Body body, float points = 18);

/// The items of `toolbar_flow_layout`.
class Toolbar {
public:
    explicit Toolbar(Ui& ui) : ui_(ui) {}
    /// Controls that stay together on one row.
    Response item(Body controls);

private:
    Ui& ui_;
};

/// Packs items onto as few rows as the width allows, with a separator between the neighbours of a row.
Response toolbar_flow_layout(Ui& ui, BodyOf<Toolbar&> items);

} // namespace korvel::gui
