#pragma once

#include "ui/calibration/previews.h"
#include "ui/rotation_table/rotation_table_panel.h"

namespace korvel::ui {

struct WindowHost;

/// The settings window, and the previews that its calibration tab opens.
class SettingsWindow {
public:
    /// Call in every frame; it shows nothing while `settings_open` is off.
    void show(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

private:
    void settings_tab_list(gui::Ui& ui, app::KorvelApp& app);

    CalibrationPreview microphone_preview_;
    CalibrationPreview soundcard_preview_;
    RotationTablePanel rotation_table_panel_;
};

} // namespace korvel::ui
