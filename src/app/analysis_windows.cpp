#include "app/analysis_windows.h"

#include "app/editing.h"
#include "app/frame_requests.h"
#include "base/log.h"
#include "engine/directivity_curves.h"
#include "engine/engine.h"
#include "engine/response/curve_chain.h"
#include "project/project.h"
#include "view/toasts.h"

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

engine::SonogramParams sonogram_params(const DirectivityWork& work) {
    const project::DirectivitySonogramSettings& settings = work.sonogram;
    return {.normalization = settings.sonogram_normalization,
            .highlight_clipping = work.settings.sonogram_highlight_clipping,
            .floor_db = work.settings.sonogram_lower_bound_db,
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

void toggle_directivity_window(DirectivityWindow& window, const project::Project& project, const Clock& clock) {
    if (window.open)
        window.open = false;
    else
        open_directivity_window(window, project, clock);
}

DirectivityContent directivity_content(const DirectivityWindow& window, const engine::Engine& engine, Instant now) {
    // The sum at every angle comes with the off-axis pass, which opening the window asks for.
    if ((window.settle_until && now < *window.settle_until) || !engine.at_rest())
        return DirectivityContent::NotKnownYet;
    return engine.directivity().sonogram_vd.empty() ? DirectivityContent::Nothing : DirectivityContent::Sonograms;
}

bool open_directivity_window(DirectivityWindow& window, const project::Project& project, const Clock& clock) {
    if (window.open || project.is_room_calibration())
        return window.open;
    window.open = true;
    mark_sonogram_stale(window, clock, true);
    return false;
}

void mark_sonogram_stale(DirectivityWindow& window, const Clock& clock, bool after_pause) {
    if (after_pause)
        window.settle_until = clock.now() + sonogram_pause;
    window.needs_regeneration = true;
    window.job.cancel();
}

void update_directivity_window(DirectivityWindow& window, const DirectivityWork& work) {
    const engine::Engine& engine = work.engine;
    if (work.project.is_room_calibration())
        window.open = false;
    if (!window.open)
        return;
    if (std::optional<std::optional<engine::Sonograms>> outcome = window.job.poll()) {
        log::debug("[DirectivitySonogram] Received async results");
        if (*outcome)
            window.sonograms = std::make_shared<const engine::Sonograms>(std::move(**outcome));
        work.frames.request();
    }
    if (window.settle_until) {
        if (work.frames.clock.now() < *window.settle_until) {
            work.frames.request(*window.settle_until);
            return;
        }
        window.settle_until.reset();
    }
    const DirectivityContent content = directivity_content(window, engine, work.frames.clock.now());
    if (content == DirectivityContent::NotKnownYet)
        return;
    if (content == DirectivityContent::Nothing) {
        window.open = false;
        work.toasts.warning(Phrase(no_sonogram_measurements), no_measurement_notice_seconds);
        return;
    }
    const engine::VirtualDriver& driver = engine.directivity().sonogram_vd;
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
        [curves = engine::orbit_curves(window.driver), params = sonogram_params(work)](
            const std::atomic<bool>& cancel) { return engine::compute_sonograms(curves, params, cancel); },
        work.wake_up);
}

void hand_over_spectrogram_work(SpectrogramWindow& window, Editing& editing) {
    if (!window.jobs.poll())
        return;
    if (const std::optional<engine::SpectrogramResult>& result = window.jobs.result())
        editing.found_spectrogram_ranges = engine::found_ranges(*result);
}

void toggle_spectrogram_window(SpectrogramWindow& window) {
    window.open = !window.open;
}

std::optional<OffAxisAngle> spectrogram_angle(const project::Project& project, const project::Settings& settings,
                                              const engine::Totals& totals) {
    const OffAxisAngle angle{settings.display_horizontal_angle, settings.display_vertical_angle};
    if (project.is_room_calibration() || (angle.horizontal_deg == 0 && angle.vertical_deg == 0) ||
        totals.angle_spk.ir.empty())
        return std::nullopt;
    return angle;
}

engine::SpectrogramSource spectrogram_source(const project::Project& project, const project::Settings& settings,
                                             const engine::Totals& totals) {
    return {.response = spectrogram_angle(project, settings, totals) ? totals.angle_spk.ir : totals.tot_spk.ir,
            .rate_hz = static_cast<double>(project.sample_rate()),
            .time_offset_ms = totals.max_delay_compensation,
            .room_calibration = project.is_room_calibration(),
            .resolution = settings.spectrogram_resolution,
            .group_delay_smoothing_oct = engine::smoothing_octaves(project.smooth_idx)};
}

} // namespace korvel::app
