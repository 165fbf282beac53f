#include "dsp/design/pair_offsets.h"

#include "base/language.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvel::dsp {

namespace {

constexpr std::size_t min_fft_len = 32768;
constexpr std::size_t min_shared_bins = 4;

/// One frequency of a driver, or of the difference between two.
struct Bin {
    double freq_hz = 0.0;
    double phase_rad = 0.0;
    double weight = 0.0;
};

struct WeightedValue {
    double value = 0.0;
    double weight = 0.0;
};

struct Line {
    double slope = 0.0;
    double intercept = 0.0;

    double residual(const Bin& bin) const { return bin.phase_rad - intercept - slope * bin.freq_hz; }
};

std::vector<Bin> driver_bins(const AutoDelayDriver& driver, double fs, std::size_t fft_len) {
    const auto response = ir_to_frequency_response(driver.impulse_response, fs, fft_len);
    double peak = 1e-12;
    for (const ResponsePoint& point : response) {
        peak = std::fmax(peak, point.magnitude);
    }
    std::vector<Bin> bins;
    bins.reserve(response.size());
    for (const ResponsePoint& point : response) {
        const double level = point.magnitude / peak;
        bins.push_back({
            .freq_hz = point.freq_hz,
            .phase_rad = point.phase_rad + two_pi * point.freq_hz * driver.delay_compensation_ms / 1000.0,
            .weight = level >= shared_band_threshold ? level : 0.0,
        });
    }
    return bins;
}

/// The phase difference over the longest run of bins in which both drivers play, the lowest run on a tie.
std::vector<Bin> shared_band(std::span<const Bin> a, std::span<const Bin> b) {
    std::size_t first = 0;
    std::size_t length = 0;
    for (std::size_t k = 0, run = 0; k < a.size(); ++k) {
        run = a[k].weight > 0.0 && b[k].weight > 0.0 ? run + 1 : 0;
        if (run > length) {
            length = run;
            first = k + 1 - run;
        }
    }
    std::vector<Bin> band;
    band.reserve(length);
    for (std::size_t k = first; k < first + length; ++k) {
        band.push_back({a[k].freq_hz, a[k].phase_rad - b[k].phase_rad, a[k].weight * b[k].weight});
    }
    return band;
}

/// The weighted least-squares line through the phases.
std::optional<Line> fit_line(std::span<const Bin> bins) {
    double sum = 0.0, x = 0.0, y = 0.0, xx = 0.0, xy = 0.0;
    for (const auto& [freq_hz, phase_rad, weight] : bins) {
        sum += weight;
        x += weight * freq_hz;
        y += weight * phase_rad;
        xx += weight * freq_hz * freq_hz;
        xy += weight * freq_hz * phase_rad;
    }
    const double determinant = sum * xx - x * x;
    if (std::abs(determinant) < 1e-9 || sum <= 0.0) {
        return std::nullopt;
    }
    const double slope = (sum * xy - x * y) / determinant;
    return Line{slope, (y - x * slope) / sum};
}

/// The lowest value at or below which lies half of the weight; the list is not empty.
double weighted_median(std::vector<WeightedValue> values) {
    total_sort(values, &WeightedValue::value);
    double total = 0.0;
    for (const WeightedValue& entry : values) {
        total += entry.weight;
    }
    double below = 0.0;
    for (const WeightedValue& entry : values) {
        below += entry.weight;
        if (below >= total / 2.0) {
            return entry.value;
        }
    }
    return values.back().value;
}

/// The slope after one refit with Cauchy weights, which keeps a resonance or a notch from tilting the line.
double robust_slope(std::vector<Bin> bins, const Line& line) {
    std::vector<WeightedValue> residuals;
    for (const Bin& bin : bins) {
        residuals.push_back({std::abs(line.residual(bin)), bin.weight});
    }
    const double scale = std::fmax(2.0 * weighted_median(std::move(residuals)), 0.05);
    for (Bin& bin : bins) {
        const double distance = line.residual(bin) / scale;
        bin.weight /= 1.0 + distance * distance;
    }
    return fit_line(bins).value_or(line).slope;
}

/// The angle in (-π, π].
double principal_angle(double angle_rad) {
    const double wrapped = std::remainder(angle_rad, two_pi);
    return wrapped <= -pi ? wrapped + two_pi : wrapped;
}

/// The slope gives the delay to within a cycle; the phase that it leaves in the middle of the band gives the rest.
std::optional<PairOffset> measure_pair(std::span<const Bin> a, std::span<const Bin> b) {
    const std::vector<Bin> band = shared_band(a, b);
    const std::optional<Line> line = band.size() >= min_shared_bins ? fit_line(band) : std::nullopt;
    if (!line) {
        return std::nullopt;
    }
    const double slope = robust_slope(band, *line);

    const double middle_hz = std::sqrt(std::fmax(band.front().freq_hz, 1.0) * band.back().freq_hz);
    const double bin_hz = std::fmax(a[1].freq_hz - a[0].freq_hz, 1e-9);
    const std::size_t centre =
        std::min(round_to<std::size_t>((middle_hz - band.front().freq_hz) / bin_hz), band.size() - 1);
    const std::size_t reach = std::max<std::size_t>(band.size() / 6, 2);
    std::vector<WeightedValue> remaining;
    for (std::size_t k = centre - std::min(centre, reach); k <= std::min(centre + reach, band.size() - 1); ++k) {
        remaining.push_back({band[k].phase_rad - slope * band[k].freq_hz, band[k].weight});
    }
    const double remaining_rad = principal_angle(weighted_median(std::move(remaining)));

    PairOffset pair{.centre_hz = band[centre].freq_hz};
    pair.offset_ms = (remaining_rad / pair.centre_hz + slope) * 1000.0 / two_pi;
    for (const Bin& bin : band) {
        pair.overlap += bin.weight;
    }
    return std::isfinite(pair.offset_ms) ? std::optional(pair) : std::nullopt;
}

} // namespace

PhraseResult<std::vector<PairOffset>> measure_pair_offsets(std::span<const AutoDelayDriver> drivers, double fs) {
    if (drivers.size() < 2) {
        return fail(Phrase("need at least two active drivers", "il faut au moins deux haut-parleurs actifs"));
    }
    std::size_t fft_len = min_fft_len;
    for (const AutoDelayDriver& driver : drivers) {
        if (std::ranges::all_of(driver.impulse_response, [](double x) { return x == 0.0; })) {
            return fail(Phrase("a driver has no response yet", "un haut-parleur n'a pas encore de réponse"));
        }
        fft_len = std::max(fft_len, driver.impulse_response.size());
    }
    const auto bins = parallel_map(drivers.size(), [&](std::size_t i) { return driver_bins(drivers[i], fs, fft_len); });

    std::vector<PairOffset> pairs;
    for (std::size_t first = 0; first < drivers.size(); ++first) {
        for (std::size_t second = first + 1; second < drivers.size(); ++second) {
            if (auto pair = measure_pair(bins[first], bins[second])) {
                pair->first = first;
                pair->second = second;
                pairs.push_back(*pair);
            }
        }
    }
    return pairs;
}

} // namespace korvel::dsp
