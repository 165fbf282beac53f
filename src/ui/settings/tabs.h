#pragma once

#include "ui/calibration/previews.h"
#include "ui/settings/page.h"

/// The bodies of the tabs of the settings window, and the sections that have a file of their own.
namespace korvel::ui {

void general_settings_headers(const SettingsPage& page);
void filter_processing_section(const SettingsPage& page);
void default_values_grid(const SettingsPage& page);

void graph_display_configuration(const SettingsPage& page);

void audio_settings_tab(const SettingsPage& page);
void audio_devices_card(const SettingsPage& page);

void measurement_calibration_tab(const SettingsPage& page, CalibrationPreview& microphone,
                                 CalibrationPreview& soundcard);
void soundcard_measure_section(const SettingsPage& page);

} // namespace korvel::ui
