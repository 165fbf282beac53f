#pragma once

#include "app/dsp3/manager_tabs.h"
#include "ui/dsp3/device_view.h"

/// The Limiter, Device settings and Routing tabs of the Hypex DSP Manager.
namespace korvel::ui::dsp3_view {

void show_device_settings_tab(gui::Ui& ui, DeviceView& view, app::SettingsTabState& tab);
void show_limiter_tab(gui::Ui& ui, DeviceView& view, app::LimiterTabState& tab);
void show_routing_tab(gui::Ui& ui, DeviceView& view, app::RoutingTabState& tab);

} // namespace korvel::ui::dsp3_view
