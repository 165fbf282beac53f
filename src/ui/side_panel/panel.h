#pragma once

#include "project/change.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/side_panel/panel_action.h"

#include <optional>

/// What the sections of the side panel share.
namespace korvel::ui {

/// The space on both sides of the panel's cards.
inline constexpr float panel_margin = 12;

/// The width of a number field at the right edge of a card.
inline constexpr float setting_field_width = 76;

/// The side panel while it is drawn. Controls edit the project's fields in place, note in `changed` what they changed,
/// and leave the rest in `action`.
struct Panel {
    gui::Ui& ui;
    project::Project& project;
    const project::Settings& settings;
    const std::optional<project::Driver>& copied_driver; ///< What a paste would put in place.
    std::optional<PanelAction> action = {};
    project::Change changed = project::Change::None;

    /// Notes a change of a filter if a control changed its field.
    void note_edit(bool edited) { changed |= project::filters_if(edited); }
};

/// A section that stays in view above the list.
void fixed_section(gui::Ui& ui, gui::Body body);

/// The title of a section.
void panel_section_heading(gui::Ui& ui, std::string_view title);

/// Scrolls the body in the rest of the panel, with a line along each edge beyond which there is more.
void scrolling_section(gui::Ui& ui, gui::Id id, gui::Body body);

/// A label at the left edge and controls from the right edge leftwards.
void setting_row(gui::Ui& ui, std::string_view label, gui::Body controls);

/// A form for the rows of a FIR's length and padding, with its fields at the right edge like those of a `setting_row`.
void tap_length_form(gui::Ui& ui, gui::Id id, gui::BodyOf<gui::Form&> rows);

/// The mark beside a value that the amplifier fixes.
gui::Response lock_mark(gui::Ui& ui);

} // namespace korvel::ui
