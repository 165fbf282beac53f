#pragma once

#include "dsp/design/auto_eq_settings.h"
#include "dsp/design/correction_settings.h"
#include "dsp/design/crossover_settings.h"
#include "dsp/design/iir_filter.h"
#include "dsp/signal/harmonic_window.h"
#include "project/calibration.h"
#include "project/crossover_link.h"
#include "project/geometry.h"
#include "project/limits.h"
#include "project/splice.h"
#include "project/sweep_parameters.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::project {

/// The value of `iir_filter_tab` that selects the Auto EQ; any other selects the manual filters.
inline constexpr std::size_t auto_eq_tab = 1;

/// What the user sets on a driver. A member added here takes part in undo and in job keys by itself.
struct DriverSettings {
    std::uint32_t id = 0;  ///< The position that the driver was created for.
    std::uint64_t uid = 0; ///< How links and enclosures name it; 0 until ensure_unique_driver_uids() has run.
    bool enabled = true;
    std::optional<std::string> file_name; ///< The driver's name; see driver_display_name().
    std::string measurement_notes;
    std::optional<std::string> info_msg;

    double gain = 0.0; ///< dB.
    double time_delay_ms = 0.0;
    bool has_inverted_polarity = false;

    bool has_lp_filter = false;
    bool has_hp_filter = false;
    bool has_corr_filter = false;
    dsp::LP lp{{.freq = 80.0}};
    dsp::HP hp{{.freq = 1.0}};
    dsp::COR cor{.compensate_plot_delay = false};
    std::size_t n_taps = INIT_TAPS; ///< With `pad_taps`, used when the project's `use_indiv_taps` is set.
    std::size_t pad_taps = 0;
    double causality = 0.0;
    double fir_comp_delay_ms = 0.0;
    double final_window_beta = 0.0; ///< Kaiser beta of the window on the whole FIR; 0 for none.

    dsp::IIRFilters iir_filters;
    dsp::AutoEqFilters auto_eq;
    std::size_t iir_filter_tab = 0;

    std::size_t init_fs = 44100; ///< The sample rate of the measurements.
    double window_start_ms = 0.0;
    double window_stop_ms = 0.0;
    bool ir_window_enabled = true;
    bool smart_window = false;          ///< The window widens toward the bass.
    double delay_compensation_ms = 0.0; ///< How far the measurements are advanced.
    dsp::HarmonicWindow harmonic_window;
    std::optional<MicCalibration> mic_calibration_full;
    std::optional<SoundcardCalibration> soundcard_calibration_full;
    std::optional<SplCalibration> spl_calibration;
    double level_offset_db = 0.0;

    SweepParameters sweep_params;
    std::size_t measurement_output_channel = 0;

    std::optional<SpliceProject> nearfield_splice;
    PolarOffsetCorrection polar_offset; ///< Read from older files and never written.
    std::optional<std::uint32_t> enclosure_id;
    std::vector<Radiator> radiators;
    bool timing_rebuilt = false; ///< Arrival times come from the geometry, because the imported files had none.

    /// The low-pass or the high-pass.
    dsp::CrossoverSettings& crossover(CrossoverSide side);
    const dsp::CrossoverSettings& crossover(CrossoverSide side) const;

    /// The switch of the low-pass or of the high-pass.
    bool& has_crossover(CrossoverSide side) { return side == CrossoverSide::Lp ? has_lp_filter : has_hp_filter; }
    bool has_crossover(CrossoverSide side) const { return side == CrossoverSide::Lp ? has_lp_filter : has_hp_filter; }

    /// Whether a crossover or the correction is switched on.
    bool has_fir_filter() const { return has_lp_filter || has_hp_filter || has_corr_filter; }

    /// Whether the Auto EQ stands in for the manual IIR filters.
    bool uses_auto_eq() const { return iir_filter_tab == auto_eq_tab; }

    /// The filters of the selected IIR tab, whether they are switched on or not.
    const std::vector<dsp::IIRFilter>& selected_iir_filters() const {
        return uses_auto_eq() ? auto_eq.filters : iir_filters.filters;
    }

    bool operator==(const DriverSettings&) const = default;
};

} // namespace korvel::project
