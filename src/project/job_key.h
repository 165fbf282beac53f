#pragma once

#include "project/driver.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvel::project {

/// What every driver of one recompute reads besides itself: some of the project's settings, some of the user's.
struct RecomputeSettings {
    dsp::TargetCurveConfig phase_target;
    std::uint32_t sample_rate = 48000;
    std::uint32_t n_taps = INIT_TAPS;
    std::size_t fft_len = 32768;
    std::size_t smooth_idx = 0;
    double threshold_gd_speakers_db = 0.0;
    double threshold_ph_speakers_db = 0.0;
    double threshold_thd_speakers_db = 0.0;
    double threshold_gd_iir_db = 0.0;
    double threshold_ph_iir_db = 0.0;
    double threshold_gd_fir_db = 0.0;
    double threshold_ph_fir_db = 0.0;
    double threshold_gd_firiir_db = 0.0;
    double threshold_ph_firiir_db = 0.0;
    std::size_t hd_display_mode = 0;
    std::int32_t display_horizontal_angle = 0;
    std::int32_t display_vertical_angle = 0;
    bool use_indiv_taps = false;
    bool legacy_fir_correction_tuning = false;
    bool enable_auto_causal_alignment = false;
    bool unwrap_phase = false;
    bool enable_gd_phase_truncation = false;
    bool show_gd = false;
    bool show_phase = false;
    bool show_thd = false;
    bool adaptive_crossover_smoothing = false;

    bool operator==(const RecomputeSettings&) const = default;
};

/// The inputs that a driver was computed from.
struct DriverJobKey {
    /// A measurement, and the buffer that it had been rebuilt into.
    struct Response {
        MeasuredInput input;
        std::uint64_t rebuilt_ir_serial = 0;
    };

    RecomputeSettings recompute;
    DriverSettings driver;
    std::vector<Response> responses;
    bool needs_recompute = false;
};

/// The inputs of a driver as they are now.
std::shared_ptr<const DriverJobKey> snapshot_driver_for_job(const Driver& driver, const RecomputeSettings& settings);

/// Whether there is a key and nothing has changed since it was taken; here a NaN equals a NaN.
bool job_key_matches(const std::shared_ptr<const DriverJobKey>& key, const Driver& driver,
                     const RecomputeSettings& settings);

} // namespace korvel::project
