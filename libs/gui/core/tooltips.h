#pragma once

#include "gui/ui.h"

namespace korvel::gui {

/// The one tooltip of a window. Widgets under the pointer offer theirs, and the smallest widget's is shown.
class Tooltips {
public:
    struct Offer {
        Id owner;
        Rect rect;
        std::string text; ///< Empty when the owner draws the contents itself.
        std::optional<std::string> anchor;
        bool overrides = false; ///< Wins over the owner's other texts.
    };

    void begin_pass(const Input& input);
    /// Whether the pointer is on the widget, or went from there into its tooltip.
    bool concerns(const Response& widget) const { return entered_ ? widget.id == current_.owner : widget.hovered; }
    void offer(Offer offered);
    /// Offers a tooltip, and draws it if it is the one that shows.
    void offer_contents(Ui& ui, const Response& widget, Body contents);
    /// Chooses among the offers and draws a text that is due.
    void end_pass(Ui& ui);
    /// Takes the tooltip away until the pointer moves: a window opened over it, or took the focus from it. A pointer
    /// that comes back where it was, as the window over it closes, does not bring it back.
    void hide() {
        shown_ = false;
        covered_ = true;
    }

private:
    void draw(Ui& ui, Body contents);
    void draw_text(Ui& ui);

    std::optional<Offer> best_;
    Offer current_;
    Rect area_;
    Rect beside_;
    bool beside_entries_ = false; ///< The owner is an entry of a menu or list: its tooltip goes to one side of it.
    double rests_since_s_ = 0;
    bool shown_ = false;
    bool entered_ = false;
    bool dismissed_ = false; ///< By a press or a key, until the pointer goes elsewhere.
    bool covered_ = false;   ///< By another window, until the pointer moves.
};

} // namespace korvel::gui
