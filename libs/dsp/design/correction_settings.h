#pragma once

#include "dsp/design/calculation_order.h"
#include "dsp/design/target_curve_config.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvel::dsp {

/// The settings of the FIR magnitude and phase correction of a driver or of the global chain.
struct COR {
    std::size_t or_index = 2; ///< Magnitude smoothing; see correction_smoothing_octaves().
    double db_range = 10.0;   ///< Deepest cut of the legacy tuning.
    double strength = 1.0;    ///< From 0 (none) to 1 (full), in the current tuning.
    double gain = 0.0;        ///< dB.
    double kaiser_beta = 10.0;
    std::size_t target_type_idx = 0;
    Curve custom_target;
    TargetCurveConfig target_curve_config;
    bool phase_target_own = false; ///< Aim at `phase_target_config` and not at the project's phase target.
    TargetCurveConfig phase_target_config;
    double causality = 1.0; ///< Of the magnitude FIR, from 0 (linear phase) to 1 (minimum phase).
    double f_min = 20.0;
    double f_max = 20000.0;
    std::size_t calc_mode_mg = 1; ///< 1 puts the magnitude stage after the IIR stage while the order is unset.
    bool mag_enabled = true;
    bool phase_enabled = false;
    std::size_t calc_mode_ph = 1; ///< 1 puts the phase stage after the IIR stage while the order is unset.
    bool phase_first = false;     ///< Puts the phase stage before the magnitude stage while the order is unset.
    std::optional<CalculationOrder> calculation_order = standard_calculation_order;
    std::size_t phase_or_index = 2;
    double phase_kaiser_beta = 1.0;
    double phase_f_min = 0.0;
    double phase_f_max = 20000.0;
    double phase_amount = 1.0;
    double phase_offset_deg = 0.0;
    double phase_mag_threshold_db = 2.0; ///< How far the phase FIR's magnitude may stray from 0 dB.
    std::size_t mag_n_taps = 0;          ///< See own_tap_count().
    std::size_t phase_n_taps = 0;
    std::uint32_t pad_taps = 0;
    bool compensate_plot_delay = true;
    double fir_comp_delay_ms = 0.0;
    bool use_listening_window = false;
    bool use_predicted_in_room = false;         ///< Wins over the listening window.
    bool use_predicted_in_room_revised = false; ///< Wins over both.

    /// The stored order, or the one that the older settings describe when none is stored.
    CalculationOrder effective_calculation_order() const;

    /// The order that the older settings describe, whatever is stored.
    DerivedOrder legacy_calculation_order() const;

    bool operator==(const COR&) const = default;
};

/// The smoothing half-width that `or_index` or `phase_or_index` selects: 1/48 to 1/3 octave, then ERB.
double correction_smoothing_octaves(std::size_t index);

} // namespace korvel::dsp
