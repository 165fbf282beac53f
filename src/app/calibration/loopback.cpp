#include "app/calibration/loopback.h"

#include "app/calibration/libraries.h"
#include "app/korvel_app.h"
#include "app/settings/effects.h"
#include "base/unicode.h"

namespace korvel::app {

Status start_soundcard_calibration(KorvelApp& app) {
    capture::CaptureEngine& engine = app.loopback.engine;
    if (engine.measuring())
        return {};
    engine.input_channel = app.loopback.input_channel;
    engine.sweep_params.duration_seconds = loopback_sweep_seconds;
    engine.start_capture(app.audio, app.toasts);
    return engine.measuring() ? Status{} : fail(engine.failure_reply);
}

void poll_soundcard_calibration(KorvelApp& app) {
    constexpr bool checks_enabled = true;
    capture::CaptureEngine& engine = app.loopback.engine;
    if (!engine.measuring())
        return;
    engine.update_levels(app.audio, checks_enabled);
    engine.poll_capture(app.audio, app.toasts, checks_enabled);
}

bool can_save_soundcard_calibration(const KorvelApp& app, std::string_view name) {
    name = trim(name);
    return app.loopback.engine.result && !name.empty() && !has_calibration(app, CalibrationKind::Soundcard, name);
}

const project::SoundcardCalibration* save_soundcard_calibration(KorvelApp& app, std::string_view name) {
    if (!can_save_soundcard_calibration(app, name))
        return nullptr;
    const capture::CaptureEngine& engine = app.loopback.engine;
    app.settings.soundcard_calibrations.push_back({.name = std::string(trim(name)),
                                                   .raw_ir = engine.result->clean_ir,
                                                   .sample_rate = static_cast<double>(engine.result->sample_rate),
                                                   .sweep_start_freq = engine.sweep_params.start_freq,
                                                   .sweep_end_freq = engine.sweep_params.end_freq});
    discard_soundcard_calibration(app);
    request_recompute(app);
    return &app.settings.soundcard_calibrations.back();
}

void discard_soundcard_calibration(KorvelApp& app) {
    app.loopback.engine.result.reset();
    app.loopback.name.clear();
}

} // namespace korvel::app
