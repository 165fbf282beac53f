#pragma once

#include "base/samples.h"
#include "dsp/design/correction_settings.h"
#include "dsp/design/crossover_settings.h"
#include "dsp/design/iir_filter.h"
#include "dsp/signal/biquad.h"
#include "project/calibration.h"
#include "project/limits.h"
#include "project/shared_curve.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace korvel::dsp {
struct CorrectionStages;
}

namespace korvel::project {

struct DriverJobKey;

/// The settings that the measurements were last calibrated and windowed with. Never stored.
struct DriverRebuildState {
    double applied_window_start_ms = 0.0;
    double applied_window_stop_ms = 0.0;
    bool applied_ir_window_enabled = false;
    bool applied_smart_window = false;
    std::optional<MicCalibration> applied_mic_calibration;
    std::optional<SoundcardCalibration> applied_soundcard_calibration;
    double applied_level_db = 0.0;
    double applied_level_offset_db = 0.0;
    std::optional<std::uint64_t> applied_measurement_fingerprint; ///< Of every raw and spliced response.

    std::uint64_t soundcard_filter_key = 0; ///< 0 until a correction has been designed.
    Samples soundcard_filter;               ///< Empty when the calibration gives none.
    std::size_t soundcard_filter_centre = 0;
    Samples soundcard_filter_magnitude;
};

/// Everything that a crossover FIR depends on.
struct CrossoverFirKey {
    dsp::CrossoverSettings settings;
    std::size_t n_taps = 0;
    std::uint32_t sample_rate = 0;

    bool operator==(const CrossoverFirKey&) const = default;
};

/// Everything that the correction FIRs depend on; what takes no part in their design is absent.
struct CorrectionKey {
    dsp::COR cor;
    std::optional<dsp::TargetCurveConfig> phase_target;
    std::optional<dsp::IIRFilters> iir_filters;
    std::optional<dsp::CrossoverSettings> lp;
    std::optional<dsp::CrossoverSettings> hp;
    std::size_t n_taps = 0;
    std::size_t fft_len = 0;
    std::uint32_t sample_rate = 0;
    bool legacy_fir_correction_tuning = false;
    bool sections_used = false;
    double gain = 0.0;
    std::uint64_t measurement_fingerprint = 0;

    bool operator==(const CorrectionKey&) const = default;
};

/// The FIR of a driver that has no filter yet: a unit impulse at the centre of INIT_TAPS taps.
const Samples& initial_total_fir();

/// What a recompute makes of a driver. Magnitudes are linear, group delays in seconds, phases in degrees.
struct DriverResults {
    // Stored, so that a project opens with its filters.
    Samples fir_lp_ir;
    Samples fir_hp_ir;
    Samples fir_corr_ir;
    Samples fir_phase_corr_ir;
    Samples tot_fir_ir = initial_total_fir();
    double delay_ms = 5.7936507936507935; ///< Of `tot_fir_ir`; at first 255.5 samples at 44.1 kHz.
    std::vector<dsp::SecondOrderSection> iir_filters_sos;
    std::vector<dsp::SecondOrderSection> auto_eq_sos;

    // The FIR alone.
    SharedCurve tot_fir_curve;
    SharedCurve fir_gd_curve;
    SharedCurve fir_phase_curve;

    // The IIR sections alone.
    Samples iir_ir;
    SharedCurve iir_mag_curve;
    SharedCurve iir_gd_curve;
    SharedCurve iir_phase_curve;

    // Both.
    Samples filter_total_ir;
    SharedCurve filter_mag_curve;
    SharedCurve filter_gd_curve;
    SharedCurve filter_phase_curve;

    // The measurement at the displayed angles.
    std::size_t selected_measurement = 0; ///< May lie past the list; see Driver::selected().
    SharedCurve selected_mag_curve;
    SharedCurve selected_gd_curve;
    SharedCurve selected_phase_curve;

    std::shared_ptr<const dsp::CorrectionStages> corr_display; ///< The last correction design; null for none.
    std::size_t thd_fft_len = 0;
    std::optional<std::uint64_t> auto_eq_input_hash; ///< Of the correction that precedes the IIR stage.
    bool auto_eq_input_changed = false;              ///< Raised by a recompute, taken by the Auto EQ's scheduler.

    // What the above was computed from; a stage whose key is unchanged is skipped.
    std::optional<CrossoverFirKey> lp_fir_key;
    std::optional<CrossoverFirKey> hp_fir_key;
    std::shared_ptr<const CorrectionKey> corr_key;
    std::shared_ptr<const DriverJobKey> job_key;
};

} // namespace korvel::project
