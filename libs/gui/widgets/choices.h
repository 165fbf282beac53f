#pragma once

#include <initializer_list>
#include <ranges>

#include "base/language.h"
#include "gui/ui.h"

namespace korvel::gui {

/// An on/off switch. The label is not drawn; it names the switch.
Response toggle_switch(Ui& ui, bool& on, std::string_view label = {});
/// A switch followed by its label; the response covers both.
Response labelled_toggle(Ui& ui, bool& on, std::string_view label);
Response checkbox(Ui& ui, bool& checked, std::string_view label);
/// The room of a checkbox's box and of the gap before its label.
float checkbox_mark_width();
/// A round button of a group; the caller acts on the click.
Response radio_button(Ui& ui, bool selected, std::string_view label);
/// One option of a combo box, a list or a segmented choice; the caller acts on the click.
Response selectable(Ui& ui, bool selected, std::string_view text, const TextStyle& style = {});

/// Stores `value` in `current` when the widget behind `response` was clicked, and reports that as a change.
template <class T>
Response choose_on_click(Response response, T& current, const std::type_identity_t<T>& value) {
    response.edits_value = true;
    response.changed = response.clicked && !(current == value);
    if (response.changed)
        current = value;
    return response;
}

/// An option that stores `value` in `current` when clicked.
template <class T>
Response selectable_value(Ui& ui, T& current, const std::type_identity_t<T>& value, std::string_view text) {
    return choose_on_click(selectable(ui, current == value, text), current, value);
}

/// A round button that stores `value` in `current` when clicked.
template <class T>
Response radio_value(Ui& ui, T& current, const std::type_identity_t<T>& value, std::string_view label) {
    return choose_on_click(radio_button(ui, current == value, label), current, value);
}

struct ComboOptions {
    float width = 0;              ///< 0: that of the shown text. A longer text is cut.
    float max_height = unbounded; ///< Of the list, which scrolls beyond it; by default it is the screen.
    bool stay_open = false;       ///< Clicks inside leave the list open; for lists of switches.
};

/// The width of a combo box that shows `text` whole.
float combo_box_width(Ui& ui, std::string_view text);
/// A button showing `shown` that drops down the body, usually a few `selectable`s.
Response combo_box(Ui& ui, Id id, std::string_view shown, const ComboOptions& options, Body entries);
inline Response combo_box(Ui& ui, Id id, std::string_view shown, Body entries) {
    return combo_box(ui, id, shown, {}, entries);
}

/// An optional caption, then the body's `selectable`s side by side in a rounded track.
Response segmented_choice(Ui& ui, std::string_view caption, bool wrap, Body options);

/// One entry of a table of options: `constexpr Option<Slope> slopes[] = {{Slope::Steep, {"Steep", "Raide"}}, ...}`.
template <class T>
struct Option {
    T value;
    Text name;
};

/// The options of a table as `selectable`s; true when `current` changed.
template <class T, std::ranges::range Options>
bool option_entries(Ui& ui, T& current, const Options& options) {
    bool changed = false;
    for (const auto& option : options)
        changed |= selectable_value(ui, current, option.value, tr(option.name));
    return changed;
}

/// A combo box over a table of options. A value that the table lacks shows as an empty text.
template <class T, std::ranges::range Options>
Response choice(Ui& ui, Id id, T& current, const Options& options, const ComboOptions& combo = {}) {
    std::string_view shown;
    for (const auto& option : options)
        if (option.value == current)
            shown = tr(option.name);
    bool changed = false;
    Response response = combo_box(ui, id, shown, combo, [&] { changed = option_entries(ui, current, options); });
    response.edits_value = true;
    response.changed = changed;
    return response;
}

/// A segmented choice over a table of options.
template <class T, std::ranges::range Options>
Response segmented(Ui& ui, T& current, const Options& options) {
    bool changed = false;
    Response response = segmented_choice(ui, {}, false, [&] { changed = option_entries(ui, current, options); });
    response.edits_value = true;
    response.changed = changed;
    return response;
}

/// The tabs of a window, wrapping when they do not fit, followed by a gap; true when `selected` changed.
bool tab_bar(Ui& ui, std::size_t& selected, std::span<const std::string_view> tabs);
bool tab_bar(Ui& ui, std::size_t& selected, std::initializer_list<std::string_view> tabs);

} // namespace korvel::gui
