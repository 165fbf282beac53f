#pragma once

#include "gui/ui.h"

namespace korvel::gui {

class Interaction;

/// How far the contents of a popup stand in from its sides; the highlight of an entry reaches back over this.
inline constexpr float popup_inset = 8;

enum class PopupKind {
    Menu,
    BarMenu,
    Submenu,
    List,  ///< Of a combo box.
    Panel, ///< Stays open when something in it is chosen.
};

/// The open menus and lists of a window; each one after the first was opened from the one before it.
class Popups {
public:
    struct Popup {
        Id opener;
        PopupKind kind = PopupKind::Menu;
        std::uint64_t opening_frame = 0;
        bool shown = true;
        bool by_pointing = false; ///< Opened without a click, so the click that may follow leaves it open.

        Id layer() const { return opener.with("popup"); }
    };

    /// Closes what a press elsewhere or Escape dismisses.
    void begin_pass(Input& input, const Interaction& interaction);
    /// Closes those whose opener was not drawn.
    void end_pass();

    /// The popup that is open from inside `depth` others.
    Popup* at(std::size_t depth) { return depth < chain_.size() ? &chain_[depth] : nullptr; }
    bool is_open(std::size_t depth, Id opener) const { return depth < chain_.size() && chain_[depth].opener == opener; }
    void open(std::size_t depth, const Popup& popup);
    /// Closes the popup at `depth` and those opened from it.
    void close(std::size_t depth);
    /// The same, and with a submenu also the menus that lead to it.
    void dismiss(std::size_t depth);
    Id top_layer() const { return chain_.empty() ? Id() : chain_.back().layer(); }

    /// Until when the pointer counts as being on its way into an open submenu.
    double crossing_until_s = 0;

private:
    std::vector<Popup> chain_;
};

/// Opens the popup of a widget from inside the current one, if any.
void open_popup(Ui& ui, Id opener, PopupKind kind);
bool is_popup_open(Ui& ui, Id opener);
/// Opens or closes the popup of a widget when that is clicked; returns whether it is open.
bool toggle_popup(Ui& ui, const Response& opener, PopupKind kind);
/// Draws the open popup of a widget: under `beside`, or to its right for a submenu, or wherever there is room.
void show_popup(Ui& ui, Id opener, const Rect& beside, Body contents, float max_height = unbounded);
/// The kind of the popup that the caller is drawn in.
std::optional<PopupKind> enclosing_popup(Ui& ui);
/// Whether the popup that the caller is drawn in opened in this frame.
bool popup_just_opened(Ui& ui);

} // namespace korvel::gui
