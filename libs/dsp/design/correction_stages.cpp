#include "dsp/design/correction_stages.h"

#include "base/numeric.h"
#include "dsp/design/crossover_settings.h"
#include "dsp/design/fir_length.h"
#include "dsp/design/iir_set.h"
#include "dsp/design/magnitude_correction.h"
#include "dsp/design/target_curve.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"

namespace korvel::dsp {

namespace {

/// What sets a driver's corrections apart from the global ones.
struct Owner {
    const DriverCorrectionInput* driver = nullptr; ///< None for the global chain.
    std::optional<bool> inverted;
};

/// The signal through a FIR, or as it is when there is none.
Signal through_fir(Signal signal, SignalView fir) {
    return fir.empty() ? signal : fft_convolve(signal, fir);
}

/// The IIR sections that a stage sees.
CascadeView sections_before(Stage stage, const CorrectionInput& input) {
    return stage_runs_before(input.cor.effective_calculation_order(), Stage::Iir, stage) ? input.sections
                                                                                         : CascadeView{};
}

/// Gives an even-length stage its trailing zero. A failed design stays empty: a lone zero would mute the chain.
Signal padded(Signal taps, std::size_t n_taps) {
    taps.resize(taps.empty() ? 0 : n_taps, 0.0);
    return taps;
}

/// The linear magnitude that the magnitude stage corrects.
Curve correction_input_response(const CorrectionInput& input, const Owner& owner, SignalView phase_fir) {
    const CascadeView sections = sections_before(Stage::Magnitude, input);
    if (input.response_provider) {
        if (std::optional<Curve> provided = input.response_provider(sections, phase_fir)) {
            return std::move(*provided);
        }
    }
    // In the global chain the sections come last, so their ringing has the length of the FIR to die away in.
    const SignalView impulse = input.impulse_response;
    const Signal filtered = owner.driver ? through_fir(sosfilt(impulse, sections), phase_fir)
                                         : sosfilt(through_fir({impulse.begin(), impulse.end()}, phase_fir), sections);
    return magnitude_spectrum(filtered, input.fs, input.fft_len);
}

MagnitudeStage design_magnitude_stage(const CorrectionInput& input, const Owner& owner, SignalView phase_fir) {
    const COR& cor = input.cor;
    if (!cor.mag_enabled) {
        return {};
    }
    const Curve response = correction_input_response(input, owner, phase_fir);
    const std::vector<double> freqs_hz = curve_frequencies(response);
    const Curve target = target_curve_points(cor.target_curve_config, freqs_hz, input.fs);
    const std::vector<double> passes_db =
        iir_set_magnitude_db(collect_target_passes(cor.target_curve_config.filters), freqs_hz, input.fs);
    const std::size_t n_taps = own_tap_count(cor.mag_n_taps, input.n_taps);
    const MagnitudeCorrectionSettings settings{
        .legacy = input.legacy_tuning,
        .depth = input.legacy_tuning ? cor.db_range : cor.strength,
        .gain_db = cor.gain,
        .smoothing_octaves = correction_smoothing_octaves(cor.or_index),
        .n_taps = odd_tap_count(n_taps),
        .kaiser_beta = cor.kaiser_beta,
        .f_min = cor.f_min,
        .f_max = cor.f_max,
        .sample_rate = saturate_cast<std::uint32_t>(input.fs),
    };
    MagnitudeStage stage{.taps = padded(design_magnitude_correction(response, target, passes_db, settings), n_taps)};
    if (!input.legacy_tuning) {
        stage.overlay =
            magnitude_correction_overlay(response, target, passes_db, settings.smoothing_octaves, cor.f_min, cor.f_max,
                                         cor.gain + (owner.driver ? owner.driver->gain_db : 0.0));
    }
    return stage;
}

/// The magnitude of the system as it will play: what the phase stage corrects, through the filters that follow it.
Curve played_magnitude(Signal impulse, const CorrectionInput& input, const Owner& owner) {
    // An Auto EQ that comes later is itself designed from this stage's result.
    if (sections_before(Stage::Phase, input).empty() && !input.auto_eq_active) {
        sosfilt_in_place(impulse, input.sections);
    }
    if (owner.driver) {
        impulse = through_fir(through_fir(std::move(impulse), owner.driver->low_pass_fir), owner.driver->high_pass_fir);
    }
    return magnitude_spectrum(impulse, input.fs, input.fft_len);
}

PhaseStage design_phase_stage(const CorrectionInput& input, const Owner& owner, SignalView magnitude_fir) {
    const COR& cor = input.cor;
    if (!cor.phase_enabled || (owner.driver && !(cor.phase_amount > 0.0))) {
        return {};
    }
    const Signal blended = cor.causality > 0.0 ? blend_causality(magnitude_fir, cor.causality) : Signal{};
    const Signal impulse = through_fir(sosfilt(input.impulse_response, sections_before(Stage::Phase, input)),
                                       blended.empty() ? magnitude_fir : blended);
    const Curve reference = played_magnitude(impulse, input, owner);
    const std::size_t n_taps = own_tap_count(cor.phase_n_taps, input.n_taps);
    const PhaseCorrectionParams params{
        .fft_len = input.fft_len,
        .smoothing_octaves = correction_smoothing_octaves(cor.phase_or_index),
        .n_taps = odd_tap_count(n_taps),
        .amount = cor.phase_amount,
        .offset_deg = cor.phase_offset_deg,
        .f_min = cor.phase_f_min,
        .f_max = cor.phase_f_max,
        .kaiser_beta = cor.phase_kaiser_beta,
    };
    PhaseCorrectionDesign design =
        design_phase_correction(impulse, params, {reference, cor.phase_mag_threshold_db}, owner.inverted, input.fs,
                                cor.phase_target_own ? &cor.phase_target_config : input.shared_phase_target);
    return {
        .taps = padded(std::move(design.taps), n_taps),
        .excess_phase_points = std::move(design.excess_phase_points),
        .status = design.status,
        .error_ranges = std::move(design.error_ranges),
        .latency_s = design.latency_s,
    };
}

CorrectionStages design_correction_stages(const CorrectionInput& input, const Owner& owner) {
    CorrectionStages stages;
    if (input.n_taps == 0) {
        return stages;
    }
    if (stage_runs_before(input.cor.effective_calculation_order(), Stage::Phase, Stage::Magnitude)) {
        stages.phase = design_phase_stage(input, owner, {});
        stages.magnitude = design_magnitude_stage(input, owner, stages.phase.taps);
    } else {
        stages.magnitude = design_magnitude_stage(input, owner, {});
        stages.phase = design_phase_stage(input, owner, stages.magnitude.taps);
    }
    return stages;
}

} // namespace

CorrectionStages design_driver_corrections(const CorrectionInput& input, const DriverCorrectionInput& driver) {
    return driver.correction_on ? design_correction_stages(input, {.driver = &driver}) : CorrectionStages{};
}

CorrectionStages design_global_corrections(const CorrectionInput& input, std::optional<bool> inverted) {
    return design_correction_stages(input, {.inverted = inverted});
}

} // namespace korvel::dsp
