#pragma once

#include "agent/devices/device_tools.h"
#include "agent/tests/support/slice_rig.h"
#include "app/calibration/loopback.h"
#include "app/settings/appearance.h"
#include "app/settings/setting.h"
#include "audio/tests/support/virtual_backend.h"
#include "capture/audio_manager.h"

#include <memory>

namespace korvel::agent {

/// The tools of the audio devices, the sound-card calibration and Korvel's settings called with their own slice: a
/// sound card with both channels looped back (`sound` rewires it), the calibration measured on it, the appearance, and
/// the table of settings whose effects reach the rig's project and windows, without the application. Each frame polls
/// the sound card and the calibration before its commit, as the application's frame does.
struct DeviceRig : ToolRig<DeviceToolsSlice> {
    DeviceRig();

    static DeviceToolsSlice device_slice(SliceRig& rig);

    /// What changing a setting of the table writes and sets off, as `KorvelApp::setting_targets`.
    app::SettingTargets setting_targets();

    void frame() override;

    std::shared_ptr<audio::VirtualBackend> sound = std::make_shared<audio::VirtualBackend>();
    capture::AudioManager audio;
    app::LoopbackCalibration loopback;
    app::Appearance appearance;
    bool verbose_logging = false;
};

} // namespace korvel::agent
