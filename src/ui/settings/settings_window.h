#pragma once

#include "ui/calibration/previews.h"
#include "ui/rotation_table/rotation_table_panel.h"
#include "ui/settings/assistant_tab.h"
#include "ui/settings/page.h"

namespace korvel::ui {

struct WindowHost;

/// What the settings window reads and changes: its flags, its tabs' parts, and the panels that others draw in it.
struct SettingsWindowContext {
    app::WindowState& windows;
    SettingsContext tabs;
    AssistantTabContext assistant;
    RotationTableTab rotation_table;
};

/// The settings window, and the previews that its calibration tab opens.
class SettingsWindow {
public:
    /// Call in every frame; it shows nothing while `settings_open` is off.
    void show(gui::Ui& ui, const WindowHost& host, const SettingsWindowContext& context);

private:
    void settings_tab_list(gui::Ui& ui, const SettingsWindowContext& context);

    CalibrationPreview microphone_preview_;
    CalibrationPreview soundcard_preview_;
    RotationTablePanel rotation_table_panel_;
};

} // namespace korvel::ui
