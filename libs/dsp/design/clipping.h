#pragma once

#include "base/job.h"
#include "base/samples.h"
#include "dsp/signal/biquad.h"

#include <unordered_map>
#include <variant>

/// Predicts whether filters would clip a DSP, by playing the pink test signal through them.
namespace korvel::dsp {

/// An output that exceeds the limit.
struct Clipping {
    double peak = 0.0;    ///< Linear.
    double gain_db = 0.0; ///< The negative gain that brings the peak to 95 % of the limit.

    bool operator==(const Clipping&) const = default;
};

/// Nothing when the output stays within the limit.
using ClippingResult = std::optional<Clipping>;

/// A FIR followed by IIR sections; either may be empty.
struct FilterChain {
    Samples fir_taps;
    Cascade sections;
};

/// The filters of one driver.
struct DriverClippingJob {
    FilterChain chain;
    bool check_after_fir = false;
};

/// The global filters. The second chain is only checked, after its sections, when the first does not clip.
struct GlobalClippingJob {
    FilterChain first; ///< Skipped when it has no FIR.
    FilterChain second;
};

using ClippingJobBody = std::variant<DriverClippingJob, GlobalClippingJob>;

/// Filters to check, under the key that `clipping_job_key` gives them.
struct ClippingJob {
    std::uint64_t key = 0;
    ClippingJobBody body;
};

/// The fingerprint of all that a job's result depends on.
std::uint64_t clipping_job_key(const ClippingJobBody& body, std::uint32_t sample_rate, double limit_db);

/// Checks the test signal after the FIR, if asked to, and then after the sections.
ClippingResult chain_headroom(std::uint32_t sample_rate, const FilterChain& chain, bool check_after_fir,
                              double limit_db, double seconds);

/// Checks the filters of one job.
ClippingResult clipping_job_result(const ClippingJobBody& body, std::uint32_t sample_rate, double limit_db);

/// The results so far, by key, and the one check that may be running.
struct ClippingCheckState {
    std::unordered_map<std::uint64_t, ClippingResult> results;
    Job<std::vector<std::pair<std::uint64_t, ClippingResult>>> check;
};

/// Checks in the background the jobs that have no result yet; does nothing while a check is running.
/// Once there are many results, those whose key is not in `current_keys` are forgotten.
void start_clipping_check(ClippingCheckState& state, std::uint32_t sample_rate,
                          std::span<const std::uint64_t> current_keys, std::vector<ClippingJob> jobs, double limit_db,
                          WakeUp wake_up = {});

/// Takes in the results of a finished check; true when there was one.
bool poll_clipping_results(ClippingCheckState& state);

} // namespace korvel::dsp
