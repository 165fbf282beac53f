#include "engine/auto_eq/job_step.h"

#include "base/log.h"
#include "dsp/design/auto_eq_job.h"
#include "dsp/design/iir_set.h"
#include "dsp/signal/spectrum.h"
#include "engine/directivity/revised_power.h"
#include "engine/directivity/spatial_average.h"
#include "engine/response/filter_chain.h"

namespace korvel::engine {
namespace {

/// The magnitude of the job's impulse through the filters; nothing without an impulse.
std::optional<dsp::Curve> prepare_auto_eq_response(const AutoEqJobInput& input, const FilterChain& filters) {
    if (input.impulse.empty())
        return std::nullopt;
    return dsp::magnitude_spectrum(apply_filter_chain(input.impulse, filters), input.sample_rate, input.fft_length);
}

std::optional<dsp::AutoEqResult> fit_filters(const dsp::AutoEqJobData& job, const StopToken& stop) {
    std::optional<dsp::AutoEqResult> result = dsp::AutoEqResult{.converged = true};
    if (job.params.max_filters > 0)
        result = dsp::run_auto_eq(job.target, job.response, job.params, job.sample_rate, stop);
    if (!result)
        return std::nullopt;

    std::vector<dsp::IIRFilter>& filters = result->filters;
    std::ptrdiff_t high_passes = 0;
    for (const dsp::IIRFilter& pass : job.target_passes)
        filters.insert(pass.pass_type == dsp::PassType::HighPass ? filters.begin() + high_passes++ : filters.end(),
                       pass);
    return result;
}

} // namespace

std::optional<dsp::AutoEqResult> auto_eq_job_step(const AutoEqJobInput& input, const StopToken& stop) {
    if (input.params.max_filters == 0)
        return dsp::AutoEqResult{.converged = true};

    const SpatialReference reference = spatial_reference(input.params);
    const FilterChain filters{dsp::iir_set_sections(input.fixed_filters, input.sample_rate), input.pre_iir_impulse};
    const dsp::Curve loudspeaker_power =
        input.revised_power_source ? sound_power_revised_for_drivers(*input.revised_power_source) : dsp::Curve();
    std::optional<dsp::Curve> response =
        spatial_average(reference, input.directions, filters, input.sample_rate, input.fft_length,
                        input.global ? LoudspeakerRevisedPower(loudspeaker_power) : std::nullopt);
    if (!response)
        response = prepare_auto_eq_response(input, filters);
    if (!response) {
        log::warn(auto_eq_log, "No response data available for AutoEQ generation");
        return std::nullopt;
    }

    // An average lies below the direct sound, which therefore sets the level of the target.
    std::optional<dsp::Curve> direct;
    if (reference != SpatialReference::OnAxis)
        direct =
            prepare_auto_eq_response(input, input.global ? FilterChain{.fir_taps = input.pre_iir_impulse} : filters);
    const std::optional<dsp::AutoEqJobData> job =
        dsp::run_auto_eq_job(*response, direct, input.params, input.sample_rate, stop);
    return job ? fit_filters(*job, stop) : std::nullopt;
}

} // namespace korvel::engine
