#pragma once

#include "app/parts.h"
#include "app/settings/appearance.h"
#include "app/settings/settings_table.h"
#include "base/result.h"
#include "gui/gui.h"

#include <functional>

namespace korvel::app {
struct LoopbackCalibration;
} // namespace korvel::app

namespace korvel::ui {

/// What the tabs of the settings window read and change, the rotation table's and the assistant's aside.
struct SettingsContext {
    app::SettingTargets table; ///< Where the rows of the table of settings are kept, and what their changes reach.
    project::Settings& settings;
    project::Project& project;
    const app::SessionState& session;
    app::Appearance& appearance;
    app::StateStore& store;
    const app::AppState& state; ///< What is kept between runs, which choosing the theme stores.
    app::ThemeQuery theme_query;
    capture::AudioManager& audio;
    app::LoopbackCalibration& loopback;
    view::Toasts& toasts;
    platform::FileDialogs& file_dialogs;
    app::FrameRequests& frames;
    /// Puts every setting back to its default and closes the application; fails when the reset cannot be stored.
    std::function<Status()> reset_application_settings;
};

/// A tab of the settings window while it is drawn, with the controls that edit a row of the table of settings.
struct SettingsPage {
    gui::Ui& ui;
    const SettingsContext& context;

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
