#include "app/calibration/loopback.h"

#include "app/calibration/libraries.h"
#include "base/unicode.h"

namespace korvel::app {

Status start_soundcard_calibration(LoopbackCalibration& loopback, capture::AudioManager& audio, view::Toasts& toasts) {
    capture::CaptureEngine& engine = loopback.engine;
    if (engine.measuring())
        return {};
    engine.input_channel = loopback.input_channel;
    engine.sweep_params.duration_seconds = loopback_sweep_seconds;
    engine.start_capture(audio, toasts);
    return engine.measuring() ? Status{} : fail(engine.failure_reply);
}

void poll_soundcard_calibration(LoopbackCalibration& loopback, capture::AudioManager& audio, view::Toasts& toasts) {
    constexpr bool checks_enabled = true;
    capture::CaptureEngine& engine = loopback.engine;
    if (!engine.measuring())
        return;
    engine.update_levels(audio, checks_enabled);
    engine.poll_capture(audio, toasts, checks_enabled);
}

bool can_save_soundcard_calibration(const LoopbackCalibration& loopback, const project::CalibrationLibraries& libraries,
                                    std::string_view name) {
    name = trim(name);
    return loopback.engine.result && !name.empty() && !has_calibration(libraries, CalibrationKind::Soundcard, name);
}

SavedSoundcardCalibration save_soundcard_calibration(LoopbackCalibration& loopback,
                                                     project::CalibrationLibraries& libraries, std::string_view name) {
    if (!can_save_soundcard_calibration(loopback, libraries, name))
        return {};
    const capture::CaptureEngine& engine = loopback.engine;
    libraries.soundcard_calibrations.push_back({.name = std::string(trim(name)),
                                                .raw_ir = engine.result->clean_ir,
                                                .sample_rate = static_cast<double>(engine.result->sample_rate),
                                                .sweep_start_freq = engine.sweep_params.start_freq,
                                                .sweep_end_freq = engine.sweep_params.end_freq});
    discard_soundcard_calibration(loopback);
    return {.calibration = &libraries.soundcard_calibrations.back(), .changed = project::Change::Filters};
}

void discard_soundcard_calibration(LoopbackCalibration& loopback) {
    loopback.engine.result.reset();
    loopback.name.clear();
}

} // namespace korvel::app
