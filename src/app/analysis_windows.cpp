#include "app/analysis_windows.h"

#include "app/korvel_app.h"
#include "base/log.h"
#include "engine/response/curve_chain.h"

#include <algorithm>
#include <chrono>

namespace korvel::app {

namespace {

constexpr Duration sonogram_pause = std::chrono::milliseconds(250);
constexpr double no_measurement_notice_seconds = 3.5;

bool same_driver(const engine::VirtualDriver& a, const engine::VirtualDriver& b) {
    return std::ranges::equal(a, b, [](const engine::AngleCurve& x, const engine::AngleCurve& y) {
        return x.angles == y.angles && x.magnitude_curve.same_buffer(y.magnitude_curve);
    });
}

engine::SonogramParams sonogram_params(const KorvelApp& app) {
    const project::DirectivitySonogramSettings& settings = app.analysis.directivity_sonogram;
    return {.normalization = settings.sonogram_normalization,
            .highlight_clipping = app.settings.sonogram_highlight_clipping,
            .floor_db = app.settings.sonogram_lower_bound_db,
            .display_min_db = settings.sonogram_display_min_db,
            .display_max_db = settings.sonogram_display_max_db,
            .freq_min_hz = settings.freq_min_hz,
            .freq_max_hz = settings.freq_max_hz,
            .angle_limit_deg = settings.sonogram_angle_limit_deg};
}

} // namespace

void AnalysisWindows::project_replaced() {
    spectrogram.open = false;
    spectrogram.jobs.reset();
    directivity.open = false;
    directivity.job.cancel();
    directivity.settle_until.reset();
    directivity.needs_regeneration = true;
    directivity.driver.clear();
    directivity.sonograms.reset();
    directivity.horizontal_overlay = {};
    directivity.vertical_overlay = {};
    directivity.horizontal_sonogram = {};
    directivity.vertical_sonogram = {};
    reset_sweep_spectrogram(sweep_spectrogram);
    distortion_ir.open = false;
    distortion_ir.edit_settling = false;
}

void toggle_directivity_window(KorvelApp& app) {
    DirectivityWindow& window = app.analysis_windows.directivity;
    if (window.open)
        window.open = false;
    else
        open_directivity_window(app);
}

bool open_directivity_window(KorvelApp& app) {
    DirectivityWindow& window = app.analysis_windows.directivity;
    if (window.open || app.project.is_room_calibration())
        return window.open;
    window.open = true;
    mark_sonogram_stale(app, true);
    return false;
}

void mark_sonogram_stale(KorvelApp& app, bool after_pause) {
    DirectivityWindow& window = app.analysis_windows.directivity;
    if (after_pause)
        window.settle_until = app.clock.now() + sonogram_pause;
    window.needs_regeneration = true;
    window.job.cancel();
}

void update_directivity_window(KorvelApp& app) {
    DirectivityWindow& window = app.analysis_windows.directivity;
    if (app.project.is_room_calibration())
        window.open = false;
    app.engine.set_sonogram_window_open(window.open);
    if (!window.open)
        return;
    if (std::optional<std::optional<engine::Sonograms>> outcome = window.job.poll()) {
        log::debug("[DirectivitySonogram] Received async results");
        if (*outcome)
            window.sonograms = std::make_shared<const engine::Sonograms>(std::move(**outcome));
        app.request_frame();
    }
    if (window.settle_until) {
        if (app.clock.now() < *window.settle_until) {
            app.request_frame(*window.settle_until);
            return;
        }
        window.settle_until.reset();
    }
    // The sum at every angle comes with the off-axis pass, which opening the window asks for.
    if (!app.engine.at_rest())
        return;
    const engine::VirtualDriver& driver = app.engine.directivity().sonogram_vd;
    if (driver.empty()) {
        window.open = false;
        app.engine.set_sonogram_window_open(false);
        app.toasts.warning(tr("No measurements available for directivity sonogram",
                              "Aucune mesure disponible pour le sonogramme de directivité"),
                           no_measurement_notice_seconds);
        return;
    }
    if (!same_driver(driver, window.driver)) {
        window.driver = driver;
        window.needs_regeneration = true;
        window.job.cancel();
    }
    if (!window.needs_regeneration || window.job.running())
        return;
    window.needs_regeneration = false;
    log::debug("[DirectivitySonogram] Starting async image generation (H+V)");
    window.job.start(
        "korvel-sonogram",
        [curves = engine::orbit_curves(window.driver), params = sonogram_params(app)](const std::atomic<bool>& cancel) {
            return engine::compute_sonograms(curves, params, cancel);
        },
        app.wake_up);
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
