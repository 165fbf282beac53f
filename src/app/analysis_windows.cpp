#include "app/analysis_windows.h"

#include "app/korvel_app.h"
#include "engine/response/curve_chain.h"

#include <algorithm>

namespace korvel::app {

void AnalysisWindows::project_replaced() {
    spectrogram.open = false;
    spectrogram.jobs.reset();
}

void toggle_spectrogram_window(KorvelApp& app) {
    bool& open = app.analysis_windows.spectrogram.open;
    open = !open;
}

std::optional<OffAxisAngle> spectrogram_angle(const KorvelApp& app) {
    const OffAxisAngle angle{app.settings.display_horizontal_angle, app.settings.display_vertical_angle};
    if (app.project.is_room_calibration() || (angle.horizontal_deg == 0 && angle.vertical_deg == 0) ||
        app.engine.totals().angle_spk.ir.empty())
        return std::nullopt;
    return angle;
}

engine::SpectrogramSource spectrogram_source(const KorvelApp& app) {
    const engine::Totals& totals = app.engine.totals();
    return {.response = spectrogram_angle(app) ? totals.angle_spk.ir : totals.tot_spk.ir,
            .rate_hz = static_cast<double>(app.project.sample_rate()),
            .time_offset_ms = totals.max_delay_compensation,
            .room_calibration = app.project.is_room_calibration(),
            .resolution = app.settings.spectrogram_resolution,
            .group_delay_smoothing_oct = engine::smoothing_octaves(app.project.smooth_idx)};
}

} // namespace korvel::app
