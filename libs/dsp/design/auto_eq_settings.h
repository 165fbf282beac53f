#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/design/target_curve_config.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace korvel::dsp {

/// The parameters of an Auto EQ. Some are only stored: run_auto_eq_job() tells which ones a run reads.
struct AutoEqParams {
    std::size_t max_filters = 12; ///< Counted in sections.
    double gain_min = -6.0;
    double gain_max = 6.0;
    double q_min = 0.3;
    double q_max = 8.0;
    double freq_min = 20.0;
    double freq_max = 20000.0;
    double ftol_rel = 1e-5;
    std::size_t max_evals = 800;
    double loss_min_f = 20.0; ///< With `loss_max_f`, the outer band in which a deviation still counts.
    double loss_max_f = 20000.0;
    std::optional<double> target_loss = 0.1;
    std::optional<double> min_std = 0.001;
    bool use_shelves = true;
    bool enable_low_shelf = true;
    bool enable_high_shelf = true;
    bool enable_asym_low_shelf = true;  ///< Proposed instead of the plain low shelf.
    bool enable_asym_high_shelf = true; ///< Proposed beside the plain high shelf.
    bool sort_filters = true;
    bool prune_small_shelves = true;
    double prune_gain_threshold_db = 0.1;
    double shelf_threshold_db = 1.5;
    std::size_t target_type_idx = 0;
    Curve custom_target;
    TargetCurveConfig target_curve_config;
    std::size_t resolution_idx = 2; ///< Smoothing: 1/48, 1/24, 1/12, 1/6, then 1/3 octave.
    double flatness_tolerance_db = 2.0;
    double eq_boost_cap = 6.0; ///< Soft ceiling of the boost asked for, in dB.
    double gain_offset = 0.0;  ///< dB, added to the target.
    bool use_listening_window = false;
    bool use_predicted_in_room = false;
    bool use_predicted_in_room_revised = false;
    bool auto_generate = false;
    bool room_modes = false;

    bool operator==(const AutoEqParams&) const = default;
};

/// The Auto EQ of a driver or of the global chain.
struct AutoEqFilters {
    std::vector<IIRFilter> filters; ///< The generated filters, and those that the user added or locked.
    bool enabled = false;
    AutoEqParams params;

    bool operator==(const AutoEqFilters&) const = default;
};

} // namespace korvel::dsp
