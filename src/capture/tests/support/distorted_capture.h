#pragma once

#include "capture/signal/deconvolution.h"
#include "capture/signal/sweep.h"
#include "project/measurement.h"

#include <stdexcept>

namespace korvel::capture::fixtures {

/// What a capture keeps of a sweep through a memoryless system: its harmonic responses (the part before the cut) and
/// the linear one.
struct DistortedCapture {
    dsp::Signal dist_ir;
    dsp::Signal raw_ir;
    double start_hz = 0.0;
    double end_hz = 0.0;
    double duration_s = 0.0;

    /// The capture as a measurement on the axis, with its sweep.
    project::OffAxisMeasurement measurement() const {
        project::OffAxisMeasurement taken;
        taken.raw_spk_ir = raw_ir;
        taken.dist_spk_ir = dist_ir;
        taken.ir_captured_via_software = true;
        taken.ess_start_freq_hz = start_hz;
        taken.ess_end_freq_hz = end_hz;
        taken.ess_duration_seconds = duration_s;
        return taken;
    }
};

/// A memoryless system x + `square` x² + `cube` x³ swept with the program's sweep at 0 dBFS, asked to run from
/// `start_hz` to `end_hz` (it starts two octaves lower and ends an octave higher, up to half the rate).
struct SweptSystem {
    double duration_s = 5.0;
    double sample_rate = 48000.0;
    double start_hz = 80.0;
    double end_hz = 10000.0;
    double square = 0.1;
    double cube = 0.0;
};

inline DistortedCapture distorted_capture(const SweptSystem& system) {
    const Result<SweepPlan> plan = plan_sweep({.duration_seconds = system.duration_s,
                                               .level_db = 0.0,
                                               .start_freq = system.start_hz,
                                               .end_freq = system.end_hz},
                                              system.sample_rate);
    if (!plan)
        throw std::runtime_error(plan.error());
    const SweepSet set = make_sweep_set(*plan);
    // The recording starts half a second before the sweep, as a capture's does.
    dsp::Signal recording(static_cast<std::size_t>(system.sample_rate / 2), 0.0);
    for (const double x : set.sweep_signal)
        recording.push_back(x + system.square * x * x + system.cube * x * x * x);
    recording.resize(recording.size() + static_cast<std::size_t>(system.sample_rate), 0.0);
    const PhraseResult<dsp::Signal> response = deconvolve(recording, set.inverse_sweep);
    if (!response)
        throw std::runtime_error(response.error().en);
    PhraseResult<TruncatedIR> cut = truncate_impulse_response(*plan, *response, 0.0);
    if (!cut)
        throw std::runtime_error(cut.error().en);
    return {std::move(cut->dist_ir), std::move(cut->complete_ir), plan->f1_sweep, plan->f2_sweep, system.duration_s};
}

/// A sweep from 20 Hz to 20 kHz through x + 0.1 x² (asked from 80 Hz to 10 kHz).
inline DistortedCapture distorted_capture(double duration_s, double sample_rate = 48000.0) {
    return distorted_capture(SweptSystem{.duration_s = duration_s, .sample_rate = sample_rate});
}

} // namespace korvel::capture::fixtures
