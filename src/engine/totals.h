#pragma once

#include "dsp/design/correction_stages.h"
#include "engine/display_response.h"
#include "project/job_key.h"
#include "project/project.h"
#include "project/settings/graph_settings.h"

#include <memory>

/// Everything that depends on more than one driver, derived in three stages from drivers that are up to date.
namespace korvel::engine {

/// The drivers added up, or the positions of a room averaged, before the global filters.
struct DriverSums {
    Samples tot_spk_raw_ir;
    double max_delay_compensation = 0.0; ///< In ms; the curves of every sum are drawn with this delay taken out.
    project::SharedCurve sum_resp_pts;   ///< With the next two, the curves of `tot_spk_raw_ir`.
    project::SharedCurve sum_gd_pts;
    project::SharedCurve sum_phase_pts;

    project::SharedCurve tot_fir_resp_pts; ///< With the next two, the magnitude of the drivers' filters added up.
    project::SharedCurve tot_iir_resp_pts;
    project::SharedCurve tot_firiir_resp_pts;

    bool operator==(const DriverSums&) const = default;
};

/// The global correction FIR.
struct GlobalCorrection {
    Samples global_fir_taps;       ///< Empty when there is none.
    Samples global_phase_fir_taps; ///< The phase FIR, only when it could not be combined with the magnitude FIR.
    project::SharedCurve global_fir_resp_pts;
    project::SharedCurve global_fir_gd_pts;
    project::SharedCurve global_fir_phase_pts;
    double global_fir_delay_ms = 0.0;      ///< The time of the largest tap.
    std::size_t global_fir_peak_index = 0; ///< Its index when the plots are to take that delay out, else 0.
    bool global_fir_ready = false;         ///< The taps are a combined design.
    Samples global_corr_pre_iir_fir;       ///< The stages that precede the global IIR, which the Auto EQ sees.
    /// The overlays and the status of the design, for its windows; null without a correction.
    std::shared_ptr<const dsp::CorrectionStages> global_cor_design_outputs;
};

/// The global filters, and the loudspeaker heard through them.
struct TotalSpeaker {
    DisplayResponse tot_spk;       ///< On axis; in room calibration, the average.
    DisplayResponse angle_spk;     ///< At the display angle; empty while that is (0, 0).
    DisplayResponse global_iir;    ///< The global IIR sections in force; the impulse response lasts 100 ms.
    DisplayResponse global_filter; ///< The global FIR followed by those sections; empty without the FIR.

    bool operator==(const TotalSpeaker&) const = default;
};

/// The three stages together. A copy shares every sample and curve.
struct Totals : DriverSums, GlobalCorrection, TotalSpeaker {
    DriverSums& sums() { return *this; }
    const DriverSums& sums() const { return *this; }
    GlobalCorrection& correction() { return *this; }
    const GlobalCorrection& correction() const { return *this; }
    TotalSpeaker& speaker() { return *this; }
    const TotalSpeaker& speaker() const { return *this; }

    /// Say which stage is meant: `a.speaker() == b.speaker()`.
    bool operator==(const Totals&) const = delete;
};

/// The settings of a recompute, and what only the totals read besides them.
struct TotalsSettings : project::RecomputeSettings {
    project::FrequencyAxis axis;
};

/// Runs the three stages.
Totals compute_totals(const project::Project& project, const TotalsSettings& settings);

/// The first stage: the sums and their curves.
DriverSums update_driver_sums(const project::Project& project, const TotalsSettings& settings);

/// The second stage: the global correction, designed on the raw sum or on an average over the measured angles.
GlobalCorrection update_global_correction(const project::Project& project, const TotalsSettings& settings,
                                          const DriverSums& sums);

/// The third stage: the sums through the global filters, and the curves of those filters.
TotalSpeaker update_drivers_totals(const project::Project& project, const TotalsSettings& settings,
                                   const DriverSums& sums, const GlobalCorrection& correction);

/// Whether the global correction is switched on, has a stage that is on, and came out with taps.
bool global_fir_is_active(const project::Project& project, const GlobalCorrection& correction);

/// The total impulse response at any sample rate.
dsp::Signal total_impulse_at(const project::Project& project, const Totals& totals, std::uint32_t target_rate);

} // namespace korvel::engine
