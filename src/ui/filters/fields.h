#pragma once

#include "app/filters/correction_rules.h"
#include "app/filters/subject.h"
#include "app/filters/value_range.h"
#include "gui/gui.h"
#include "ui/filters/help_topics.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// The fields and headings that several filter windows have in common.
namespace korvel::ui {

/// How a window shows which driver it belongs to.
struct DriverTag {
    std::string name;
    gui::Color colour;
};

/// The tag of a subject; the global filters have none.
std::optional<DriverTag> driver_tag(const project::Project& project, app::FilterSubject subject);

/// The title of a window's body; with a tag, in the driver's colour and with its name at the right edge.
void filter_heading(gui::Ui& ui, std::string_view title, const std::optional<DriverTag>& tag);

/// Gives controls their hover text and their place in the manual, a driver's or the system's.
struct Help {
    bool system = false;

    gui::Response operator()(const gui::Response& control, HelpTopic topic, std::string_view text) const {
        return control.on_hover_help(text, help_anchor_for_topic(topic, system));
    }
};

/// The options of a field, limited to a range.
gui::FieldOptions within(app::ValueRange range, gui::FieldOptions options = {});

/// A form whose labels take `label_width` and whose controls fill the rest, so that the forms of a window line up.
void aligned_form(gui::Ui& ui, gui::Id id, float label_width, gui::BodyOf<gui::Form&> body);

/// The same, with controls of `field_width`; what stays at the right of a row is for its buttons.
void aligned_form(gui::Ui& ui, gui::Id id, float label_width, float field_width, gui::BodyOf<gui::Form&> body);

/// A combo box over a table of options that reports every pick as a change, also that of the current option.
template <class T, class Options>
gui::Response picking_choice(gui::Ui& ui, gui::Id id, T& current, const Options& options) {
    std::string_view shown;
    for (const auto& option : options)
        if (option.value == current)
            shown = option.name;
    bool picked = false;
    gui::Response response = gui::combo_box(ui, id, shown, [&] {
        for (const auto& option : options)
            picked |= gui::selectable_value(ui, current, option.value, option.name).clicked;
    });
    response.edits_value = true;
    response.changed = picked;
    return response;
}

/// The length of one part of a FIR of `chain_taps`; at that length the part follows the FIR.
gui::Response own_taps_field(gui::Ui& ui, std::size_t& own_taps, std::size_t chain_taps);

/// A slider from linear to minimum phase, as wide as the other fields of its form.
gui::Response causality_slider(gui::Ui& ui, double& causality);

inline constexpr Text causality_label{"Causality:", "Causalité\u00a0:"};
inline constexpr Text final_window_label{"Final window β:", "β fenêtre finale\u00a0:"};

/// The row of the window that is put on the subject's whole FIR.
project::Change final_window_beta_field(gui::Form& form, project::Project& project, app::FilterSubject subject);

/// The smoothing that a correction or an Auto EQ works at, from 1/48 to 1/3 octave.
gui::Response resolution_choice(gui::Ui& ui, std::size_t& index);

/// The response that a correction or an Auto EQ is computed against, with its explanation.
bool reference_combo(gui::Ui& ui, app::ReferenceResponse& reference, Help help, HelpTopic topic);

/// The same on the switches of a `COR` or of `AutoEqParams`.
template <class Record>
bool reference_choice(gui::Ui& ui, Record& record, Help help, HelpTopic topic) {
    app::ReferenceResponse reference = app::reference_response(record);
    const bool picked = reference_combo(ui, reference, help, topic);
    if (picked)
        app::set_reference_response(record, reference);
    return picked;
}

/// The button that opens the window of a magnitude target.
bool configure_target_button(gui::Ui& ui, Help help, HelpTopic topic);

/// One of the small buttons at the end of a list's row.
gui::Response row_button(gui::Ui& ui, std::string_view glyph, bool selected = false);

/// The one of them that removes the row.
gui::Response remove_button(gui::Ui& ui, bool enabled = true);

inline constexpr gui::Vec2 row_button_size{24, 20};

/// How a list of points or filters is laid out.
inline constexpr gui::GridOptions list_grid{.spacing = {6, 5}, .striped = true};

} // namespace korvel::ui
