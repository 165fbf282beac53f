#include "dsp/signal/frd.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/plot_thinning.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>

namespace korvel::dsp {
namespace {

/// A response as continuous functions of frequency.
struct ResponseModel {
    MonotoneCubicInterpolator magnitude;
    MonotoneCubicInterpolator phase_rad;
    double first_hz = 0.0; ///< Of the file's lowest point.
};

/// The steepest roll-off that a response carrying its phase is continued with below the file: 48 dB per octave.
constexpr double steepest_low_end_order = 8.0;

/// Below the file, a response that carries its own phase goes on as it arrives at its lowest point: its level with
/// the same slope on logarithmic axes (from flat to `steepest_low_end_order`), its phase with the same group delay.
/// Holding the phase there, or cutting the level along its tangent on a linear axis, which reaches zero an octave
/// down for a 2nd-order roll-off, makes the bass ring before the delay that the conversion leaves, where no kept
/// response reaches: the level read back at the lowest points would then fall short by up to half a decibel.
class LowEnd {
public:
    explicit LowEnd(const ResponseModel& model)
        : first_hz_(model.first_hz), magnitude_(model.magnitude.evaluate(first_hz_)),
          phase_rad_(model.phase_rad.evaluate(first_hz_)),
          phase_slope_(phase_rad_ - model.phase_rad.evaluate(first_hz_ - 1.0, true)) {
        const double magnitude_slope = magnitude_ - model.magnitude.evaluate(first_hz_ - 1.0, true);
        if (magnitude_ > 0.0 && std::isfinite(magnitude_slope))
            order_ = std::clamp(magnitude_slope * first_hz_ / magnitude_, 0.0, steepest_low_end_order);
    }

    bool covers(double freq_hz) const { return freq_hz < first_hz_; }
    double magnitude(double freq_hz) const { return magnitude_ * std::pow(freq_hz / first_hz_, order_); }
    double phase_rad(double freq_hz) const { return phase_rad_ + phase_slope_ * (freq_hz - first_hz_); }

private:
    double first_hz_;
    double magnitude_;
    double phase_rad_;
    double phase_slope_; ///< Per hertz.
    double order_ = 0.0;
};

std::optional<ResponseModel> model_up_to(std::span<const FrdPoint> points, double highest_hz) {
    std::vector<FrdPoint> kept(points.begin(), points.end());
    std::erase_if(kept,
                  [&](const FrdPoint& point) { return !std::isfinite(point.freq_hz) || point.freq_hz > highest_hz; });
    total_sort(kept, &FrdPoint::freq_hz);
    std::vector<double> freqs_hz, magnitudes, phases_rad;
    for (const FrdPoint& point : kept) {
        freqs_hz.push_back(point.freq_hz);
        magnitudes.push_back(db_to_amplitude(point.magnitude_db));
        phases_rad.push_back(point.phase_deg * radians_per_degree);
    }
    auto magnitude = interpolate_points(freqs_hz, magnitudes);
    auto phase_rad = interpolate_points(freqs_hz, unwrap_phase(phases_rad));
    if (!magnitude || !phase_rad)
        return std::nullopt;
    return ResponseModel{std::move(*magnitude), std::move(*phase_rad), freqs_hz.front()};
}

/// The minimum phase is found on a grid this much finer than the transform's. An extended roll-off ends in a null
/// at 0 Hz, and a tangent that reaches zero cuts the magnitude off below the file: near either, the logarithm of the
/// magnitude is too steep for the transform's own grid, which leaves degrees of error in the bass.
constexpr std::size_t minimum_phase_oversampling = 4;

/// Magnitudes further below the peak count as this far below it, so that a null weighs on the phase no more than a
/// deep notch does.
constexpr double minimum_phase_floor = 1e-6;

constexpr double magnitude_floor = 1e-20;

double finite_or_zero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

double magnitude_at(const ResponseModel& model, double freq_hz, Rolloff rolloff) {
    return std::max(finite_or_zero(model.magnitude.evaluate_with_rolloff(freq_hz, rolloff)), magnitude_floor);
}

/// The first `n` samples of the minimum-phase response of the model's magnitudes.
Signal minimum_phase_samples(const ResponseModel& model, Rolloff rolloff, double fs, std::size_t n) {
    const std::size_t fine_n = minimum_phase_oversampling * n;
    std::vector<double> magnitudes(fine_n / 2 + 1);
    parallel_for_ranges(magnitudes.size(), 16384, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            magnitudes[k] = magnitude_at(model, static_cast<double>(k) * fs / static_cast<double>(fine_n), rolloff);
    });
    const double peak = *std::ranges::max_element(magnitudes);
    Signal samples = minimum_phase_from_magnitudes(magnitudes, fine_n, minimum_phase_floor * peak);
    samples.resize(n);
    return samples;
}

} // namespace

Curve unwrapped_phase_deg(std::span<const FrdPoint> points) {
    std::vector<double> radians;
    for (const FrdPoint& point : points)
        radians.push_back(point.phase_deg * radians_per_degree);
    radians = unwrap_phase(radians);
    Curve curve;
    for (std::size_t i = 0; i < points.size(); ++i)
        curve.push_back({points[i].freq_hz, radians[i] * degrees_per_radian});
    return curve;
}

FrdConversion frd_to_impulse_response(std::span<const FrdPoint> points, Rolloff rolloff, double fs, double delay_ms,
                                      FrdPhase phase) {
    if (!std::isfinite(fs) || fs <= 0.0)
        return {};
    const auto model = model_up_to(points, 0.5 * fs);
    if (!model)
        return {Signal(round_to<std::size_t>(fs)), {}, {}};

    const std::size_t n = 4 * next_power_of_two(saturate_cast<std::uint32_t>(fs));
    std::vector<Complex> bins(n / 2 + 1);
    Curve magnitude_db(bins.size());
    Curve phase_deg(bins.size());
    const LowEnd low_end(*model);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double freq_hz = static_cast<double>(k) * fs / static_cast<double>(n);
        const bool continued = phase == FrdPhase::AsGiven && low_end.covers(freq_hz);
        const double magnitude = continued && rolloff.extend_low
                                     ? std::max(finite_or_zero(low_end.magnitude(freq_hz)), magnitude_floor)
                                     : magnitude_at(*model, freq_hz, rolloff);
        const double phase_rad =
            finite_or_zero(continued ? low_end.phase_rad(freq_hz) : model->phase_rad.evaluate(freq_hz));
        bins[k] = std::polar(magnitude, phase_rad);
        magnitude_db[k] = {freq_hz, amplitude_to_db(magnitude)};
        phase_deg[k] = {freq_hz, phase_rad * degrees_per_radian};
    }

    Signal samples =
        phase == FrdPhase::Minimum ? minimum_phase_samples(*model, rolloff, fs, n) : irfft(std::move(bins), n);
    const auto delay = static_cast<std::ptrdiff_t>(saturate_cast<std::size_t>(fs * delay_ms / 1000.0) % n);
    std::rotate(samples.begin(), samples.end() - delay, samples.end());
    const auto for_plotting = [](CurveView curve) { return resample_plot_data(curve.subspan(1)); };
    return {std::move(samples), for_plotting(magnitude_db), for_plotting(phase_deg)};
}

} // namespace korvel::dsp
