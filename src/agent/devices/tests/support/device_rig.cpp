#include "agent/devices/tests/support/device_rig.h"

#include <stdexcept>

namespace korvel::agent {

DeviceRig::DeviceRig()
    : ToolRig(project::default_project(), device_tools(), device_slice),
      audio(settings.audio_settings, sound, clock, wake_up) {
    if (!audio.refresh_devices())
        throw std::runtime_error("the virtual sound card is not listed");
}

DeviceToolsSlice DeviceRig::device_slice(SliceRig& rig) {
    DeviceRig& devices = static_cast<DeviceRig&>(rig);
    return {
        .settings = devices.settings,
        .report = devices.commits().report,
        .audio = devices.audio,
        .loopback = devices.loopback,
        .windows = devices.windows,
        .toasts = devices.toasts,
        .save_state = devices.save_state(),
        .values = {
            .get = [&devices](const app::Setting& row) { return row.get(devices.setting_targets()); },
            .choice = [&devices](const app::Setting& row) { return row.current_choice(devices.setting_targets()); },
            .set = [&devices](const app::Setting& row, double value) { row.set(devices.setting_targets(), value); }}};
}

app::SettingTargets DeviceRig::setting_targets() {
    return {.settings = settings,
            .appearance = appearance,
            .verbose_logging = verbose_logging,
            .project = project,
            .changed = editing.changed,
            .analysis = analysis,
            .directivity = analysis_windows.directivity,
            .clock = clock};
}

void DeviceRig::frame() {
    audio.update();
    app::poll_soundcard_calibration(loopback, audio, toasts);
    ToolRig::frame();
}

} // namespace korvel::agent
