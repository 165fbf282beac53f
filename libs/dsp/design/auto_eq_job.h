#pragma once

#include "base/stop_token.h"
#include "dsp/design/auto_eq_settings.h"

#include <optional>
#include <span>
#include <vector>

namespace korvel::dsp {

/// A run made ready for run_auto_eq().
struct AutoEqJobData {
    AutoEqParams params;                  ///< Its `max_filters` is what the target passes leave.
    Curve target;                         ///< In dB, at the level of the response.
    Curve response;                       ///< In dB, smoothed, through the target passes.
    std::vector<IIRFilter> target_passes; ///< The target's passes that help, to be installed with the result.
    double sample_rate = 0.0;
};

/// Smooths a linear response, levels the target on it (or on `level_reference`) and picks the target's passes.
/// Of the stored tuning it keeps the gain, Q and frequency limits, the boost cap, the offset and the shelf switches.
/// A stopped job has no result.
std::optional<AutoEqJobData> run_auto_eq_job(CurveView response, std::optional<CurveView> level_reference,
                                             const AutoEqParams& params, double fs, const StopToken& stop = {});

/// The mean of a response in dB over the Auto EQ's band, where the target's passes let the signal through.
double auto_eq_reference_level(CurveView response_db, const AutoEqParams& params, double fs);

/// The parameters with one filter less for each locked one.
AutoEqParams auto_eq_params_for_free_slots(AutoEqParams params, std::span<const IIRFilter> filters);

/// The locked filters through which the Auto EQ sees the response.
std::vector<IIRFilter> locked_optimised_filters(std::span<const IIRFilter> filters);

} // namespace korvel::dsp
