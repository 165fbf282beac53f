#include "capture/signal/deconvolution.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/statistics.h"
#include "dsp/signal/units.h"

namespace korvel::capture {
namespace {

using dsp::Signal;
using dsp::SignalView;

constexpr int highest_harmonic = 5;

Signal magnitudes(SignalView signal) {
    Signal result(signal.size());
    std::ranges::transform(signal, result.begin(), absolute);
    return result;
}

Signal without_clicks(SignalView recording) {
    Signal levels = magnitudes(recording);
    const double limit = 3.0 * dsp::element_of_rank(levels, levels.size() * 99 / 100);
    std::ranges::transform(recording, levels.begin(), [&](double sample) { return std::clamp(sample, -limit, limit); });
    return levels;
}

/// The standard deviation of noise with these magnitudes.
double noise_level(Signal levels) {
    return dsp::sigma_per_median_deviation * dsp::element_of_rank(levels, levels.size() / 2);
}

Signal slice(SignalView signal, std::size_t begin, std::size_t end) {
    return begin < end ? Signal(signal.data() + begin, signal.data() + end) : Signal();
}

} // namespace

std::optional<SweepDetection> detect_sweep(const SweepSet& sweep, SignalView recording, std::size_t expected_start) {
    const std::size_t n = sweep.sweep_length;
    const std::size_t positions = saturating_sub(recording.size() + 1, n);
    const auto guard = saturate_cast<std::size_t>(0.05 * sweep.sample_rate);
    if (positions <= 4 * guard)
        return std::nullopt;

    const Signal matched = dsp::fft_convolve(without_clicks(recording), SignalView(sweep.inverse_sweep).last(n));
    const Signal levels = magnitudes(SignalView(matched).subspan(n - 1, positions));
    const std::size_t peak = dsp::last_peak_index(levels);
    const std::size_t peak_begin = saturating_sub(peak, guard);

    Signal outside = slice(levels, 0, peak_begin);
    outside.insert(outside.end(), levels.data() + std::min(peak + guard, positions), levels.data() + positions);
    // Noise that swells, such as a sweep that came far too late, shows just before its peak and not in the median.
    Signal just_before = slice(levels, saturating_sub(peak, 5 * guard), peak_begin);
    const double nearby_noise = just_before.size() < guard ? 0.0 : noise_level(std::move(just_before));
    const double noise = std::max(noise_level(std::move(outside)), nearby_noise);

    const double ms_per_sample = 1000.0 / sweep.sample_rate;
    return SweepDetection{.peak_to_noise_db = levels[peak] > 0.0 ? dsp::amplitude_to_db(levels[peak] / noise) : 0.0,
                          .delay_ms = (static_cast<double>(peak) - static_cast<double>(expected_start)) * ms_per_sample,
                          .max_delay_ms =
                              static_cast<double>(saturating_sub(positions - 1, expected_start)) * ms_per_sample};
}

PhraseResult<Signal> deconvolve(SignalView recording, SignalView inverse_sweep) {
    if (recording.empty())
        return fail(Text{"[IRCapture] No recorded samples provided", "[IRCapture] Aucun échantillon enregistré"});
    if (inverse_sweep.empty())
        return fail(Text{"[IRCapture] Inverse sweep not generated", "[IRCapture] Balayage inverse non généré"});
    return dsp::fft_convolve(recording, inverse_sweep);
}

PhraseResult<TruncatedIR> truncate_impulse_response(const SweepPlan& sweep, SignalView raw_ir, double manual_offset_ms,
                                                    double timing_uncertainty_ms) {
    const double fs = sweep.sample_rate;
    const auto to_ms = [&](std::size_t samples) { return static_cast<double>(samples) * 1000.0 / fs; };
    const auto to_samples = [&](double ms) { return round_to<std::int32_t>(ms * fs / 1000.0); };
    const auto half_second = saturate_cast<std::size_t>(0.5 * fs);

    const auto on_time = static_cast<std::int64_t>(half_second + sweep.inverse_length - 1);
    const std::int64_t wanted_cut = on_time - to_samples(manual_offset_ms);
    if (wanted_cut < 0 || wanted_cut >= std::ssize(raw_ir))
        return fail(
            phrase("Capture rejected: timing offset ({} samples) exceeds recorded IR length ({} samples). Reduce "
                   "the Manual offset in audio settings or use an audio interface with lower latency.",
                   "Capture rejetée\u00a0: le décalage temporel ({} échantillons) dépasse la longueur de la RI "
                   "enregistrée ({} échantillons). Réduisez le décalage manuel dans les réglages audio ou utilisez "
                   "une interface audio à plus faible latence.",
                   wanted_cut, raw_ir.size()));
    log::debug("[IRCapture::truncate_impulse_response] Applying offset: {} samples / {:.2} ms (keeping {} samples)",
               on_time - wanted_cut, manual_offset_ms, std::ssize(raw_ir) - wanted_cut);
    const std::size_t h1 = dsp::last_peak_index(raw_ir);
    log::debug("[IRCapture::truncate_impulse_response] Main peak (H1) at sample {} ({:.2}ms), amplitude: {:.6}", h1,
               to_ms(h1), raw_ir[h1]);

    // A main peak that came early, by no more than the timing's uncertainty, keeps the lead-in of one on time: the
    // rise of a band-limited driver comes that much ahead of its peak. One earlier than that lies outside what the
    // timing could have moved it by, and is not kept.
    auto cut = static_cast<std::size_t>(wanted_cut);
    const std::int64_t earliest_kept = on_time - to_samples(timing_uncertainty_ms);
    if (const auto peak = static_cast<std::int64_t>(h1);
        timing_uncertainty_ms > 0.0 && peak < on_time && peak >= earliest_kept) {
        cut = static_cast<std::size_t>(std::max<std::int64_t>(peak - (on_time - wanted_cut), 0));
        log::info("[IRCapture::truncate_impulse_response] The main peak arrives {:.1} ms early, within the timing's "
                  "uncertainty: the response is kept from {:.1} ms before it",
                  to_ms(static_cast<std::size_t>(on_time - peak)), to_ms(h1 - cut));
    }

    // A late one, up to the uncertainty, whose second harmonic would reach past the cut, is cut just after that
    // harmonic's tail instead: the timing could not say where it would begin.
    const double h2_lead = sweep.harmonic_lead_s(2) * fs;
    const auto h2_tail = round_to<std::size_t>(h2_tail_share * h2_lead);
    const std::size_t h2_end = saturating_sub(h1, round_to<std::size_t>(h2_lead)) + h2_tail;
    if (const auto peak = static_cast<std::int64_t>(h1); timing_uncertainty_ms > 0.0 && h2_end >= cut && h2_end < h1 &&
                                                         peak > on_time &&
                                                         peak - on_time <= to_samples(timing_uncertainty_ms)) {
        cut = h2_end + 1;
        log::info("[IRCapture::truncate_impulse_response] The main peak arrives {:.1} ms late, within the timing's "
                  "uncertainty: the response is kept from just after its second harmonic, {:.1} ms before it",
                  to_ms(static_cast<std::size_t>(peak - on_time)), to_ms(h1 - cut));
    }

    const std::size_t distortion_zone =
        round_to<std::size_t>(sweep.harmonic_lead_s(highest_harmonic) * fs) + saturate_cast<std::size_t>(0.05 * fs);
    TruncatedIR ir{.dist_ir = slice(raw_ir, saturating_sub(h1, distortion_zone), cut),
                   .complete_ir = slice(raw_ir, cut, std::min(raw_ir.size(), std::max(h1, cut) + half_second)),
                   .h1_truncated_ms = to_ms(saturating_sub(cut, h1)),
                   .h1_delay_ms = 1000.0 * static_cast<double>(static_cast<std::int64_t>(h1) - on_time) / fs};
    log::debug(
        "[IRCapture::truncate_impulse_response] Extraction complete: dist_ir={} samples ({:.1}ms), complete_ir={} "
        "samples ({:.1}ms), truncation_offset={} samples",
        ir.dist_ir.size(), to_ms(ir.dist_ir.size()), ir.complete_ir.size(), to_ms(ir.complete_ir.size()),
        ir.dist_ir.size());

    if (h2_end >= cut) {
        ir.h2_protrusion_ms = to_ms(h2_end - cut);
        log::warn(
            "[IRCapture::truncate_impulse_response] h2 contamination detected: h2 tail protrudes {:.1} ms into h1 "
            "zone (h2 tail at sample {}, truncation point at {} — margin: {:.0} ms). The manual offset is too "
            "large or the audio interface latency is too high.",
            *ir.h2_protrusion_ms, h2_end, cut, to_ms(h2_tail));
    }
    if (h1 < cut)
        log::warn(
            "[IRCapture::truncate_impulse_response] h1 truncated: h1 at sample {} (raw_ir), truncation point at {} "
            "— h1 is {} samples ({:.1}ms) before the truncation point. The manual offset is too small.",
            h1, cut, cut - h1, ir.h1_truncated_ms);
    return ir;
}

} // namespace korvel::capture
