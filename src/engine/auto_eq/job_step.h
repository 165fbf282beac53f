#pragma once

#include "base/log.h"
#include "base/samples.h"
#include "base/stop_token.h"
#include "dsp/design/auto_eq.h"
#include "dsp/design/auto_eq_settings.h"
#include "engine/directivity/angle_sums.h"
#include "project/project.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace korvel::engine {

/// Where the runs of the Auto EQ are logged.
inline constexpr log::Target auto_eq_log{"korvel::iir_windows::auto_eq_job"};

/// All that one run of the Auto EQ reads; it shares only immutable samples with the project.
struct AutoEqJobInput {
    dsp::AutoEqParams params;                  ///< Its `max_filters` is what the locked filters leave.
    std::vector<dsp::IIRFilter> fixed_filters; ///< The locked filters through which the response is seen.
    Samples pre_iir_impulse;                   ///< The FIR corrections that come first; may be empty.
    Samples impulse;                           ///< The driver's selected measurement, or the sum of the drivers.
    std::vector<AngleSum> directions;          ///< For the average that `params` asks for, if any.
    /// The loudspeaker whose revised sound power the global revised in-room response takes; it is rebuilt in the run.
    std::shared_ptr<const project::Project> revised_power_source;
    bool global = false;
    std::size_t fft_length = 0;
    double sample_rate = 0.0;
};

/// Forms the response to equalise and fits filters to it: the target's high-passes, the optimised filters, then the
/// target's other passes. Nothing when there is no response, or once stopped.
std::optional<dsp::AutoEqResult> auto_eq_job_step(const AutoEqJobInput& input, const StopToken& stop = {});

} // namespace korvel::engine
