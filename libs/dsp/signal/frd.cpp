#include "dsp/signal/frd.h"

#include "base/numeric.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/plot_thinning.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/text_fields.h"
#include "dsp/signal/units.h"

#include <array>

namespace korvel::dsp {
namespace {

/// A response as continuous functions of frequency.
struct ResponseModel {
    MonotoneCubicInterpolator magnitude;
    MonotoneCubicInterpolator phase_rad;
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
    return ResponseModel{std::move(*magnitude), std::move(*phase_rad)};
}

double finite_or_zero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

bool looks_like_frequency_response_text(std::string_view text) {
    std::size_t numeric = 0;
    std::size_t plausible = 0;
    for (const std::string_view line : content_lines(text, sniffed_lines)) {
        const auto fields = whitespace_or_comma_fields(line);
        if (std::array<double, 3> row{}; read_leading_numbers(fields, row)) {
            ++numeric;
            plausible += row[0] > 10.0 && row[0] < 100000.0 && std::abs(row[1]) < 200.0;
        } else if (fields.size() == 1 && parse_double(fields[0])) {
            ++numeric;
        }
    }
    return plausible >= 3 && plausible >= numeric / 2;
}

std::vector<FrdPoint> parse_numeric_text(std::string_view text) {
    const auto lines = content_lines(text);
    std::vector<FrdPoint> points;
    points.reserve(lines.size());
    for (const std::string_view line : lines) {
        std::array<double, 3> row{};
        if (read_leading_numbers(whitespace_or_comma_fields(line), row) && all_finite(row) && row[0] > 0.0)
            points.push_back({row[0], row[1], row[2]});
    }
    total_sort(points, &FrdPoint::freq_hz);
    return points;
}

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

FrdConversion frd_to_impulse_response(std::span<const FrdPoint> points, Rolloff rolloff, double fs, double delay_ms) {
    if (!std::isfinite(fs) || fs <= 0.0)
        return {};
    const auto model = model_up_to(points, 0.5 * fs);
    if (!model)
        return {Signal(round_to<std::size_t>(fs)), {}, {}};

    const std::size_t n = 4 * next_power_of_two(saturate_cast<std::uint32_t>(fs));
    std::vector<Complex> bins(n / 2 + 1);
    Curve magnitude_db(bins.size());
    Curve phase_deg(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double freq_hz = static_cast<double>(k) * fs / static_cast<double>(n);
        const double magnitude =
            std::max(finite_or_zero(model->magnitude.evaluate_with_rolloff(freq_hz, rolloff)), 1e-20);
        const double phase_rad = finite_or_zero(model->phase_rad.evaluate(freq_hz));
        bins[k] = std::polar(magnitude, phase_rad);
        magnitude_db[k] = {freq_hz, amplitude_to_db(magnitude)};
        phase_deg[k] = {freq_hz, phase_rad * degrees_per_radian};
    }

    Signal samples = irfft(std::move(bins), n);
    const auto delay = static_cast<std::ptrdiff_t>(saturate_cast<std::size_t>(fs * delay_ms / 1000.0) % n);
    std::rotate(samples.begin(), samples.end() - delay, samples.end());
    const auto for_plotting = [](CurveView curve) { return resample_plot_data(curve.subspan(1)); };
    return {std::move(samples), for_plotting(magnitude_db), for_plotting(phase_deg)};
}

} // namespace korvel::dsp
