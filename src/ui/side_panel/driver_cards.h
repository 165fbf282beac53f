#pragma once

#include "base/language.h"
#include "ui/side_panel/panel.h"

/// The reorderable list of cards that serves both drivers and measurement positions.
namespace korvel::ui {

/// A hover text and where the manual says more.
struct CardHelp {
    Text text;
    std::string_view anchor = {};
};

/// What sets one kind of list apart from the other.
struct CardKind {
    gui::Id list;
    Text noun; ///< With its number, the title of a card that has no name.
    Text add_label;
    CardHelp add;
    CardHelp enable;
    CardHelp manage_ir;
    CardHelp solo;
    CardHelp all;
    Text move_up;
    Text move_down;
    CardHelp remove;
    bool has_clipboard = false;
    bool outlined_in_colour = false; ///< The colour of its curves surrounds the card, and does not just mark its edge.
};

/// A card for each of the project's drivers, then the button that adds one. `settings` draws what lies between the
/// first row of a card and its last.
void show_driver_cards(Panel& panel, const CardKind& kind, gui::BodyOf<std::size_t> settings);

} // namespace korvel::ui
