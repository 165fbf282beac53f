#pragma once

#include "app/korvel_app.h"
#include "app/settings/settings_table.h"
#include "gui/gui.h"

namespace korvel::ui {

/// A tab of the settings window while it is drawn, with the controls that edit a row of the table of settings.
struct SettingsPage {
    gui::Ui& ui;
    app::KorvelApp& app;

    /// A switch and its label.
    gui::Response toggle(const app::Setting& setting, std::string_view label) const;

    /// A field within the setting's range and the options' own, with the setting's unit unless the options have a text.
    gui::Response number(const app::Setting& setting, gui::FieldOptions options = {}) const;

    /// A list of the setting's choices, or of these in their place.
    gui::Response choice(const app::Setting& setting, std::span<const app::SettingChoice> choices = {}) const;

    /// A form whose labels are as wide as the widest of `labels`, so that it lines up with its neighbours.
    void form(gui::Id id, std::span<const Text> labels, gui::BodyOf<gui::Form&> rows) const;

    void hint(std::string_view text) const { gui::ui_hint_label(ui, text); }
    void warning(std::string_view text) const { gui::kind_label(ui, gui::StatusKind::Warning, text); }
};

} // namespace korvel::ui
