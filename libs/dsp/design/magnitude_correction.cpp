#include "dsp/design/magnitude_correction.h"

#include "base/numeric.h"
#include "dsp/design/fir_synthesis.h"
#include "dsp/design/level_band.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/kaiser.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {

namespace {

constexpr double fade_octaves = 0.25;
constexpr double magnitude_floor = 1e-12;

/// A curve's values at the given frequencies; usually it already lies on them.
std::vector<double> values_on_grid(CurveView curve, std::span<const double> freqs_hz) {
    const auto on_grid = [](const CurvePoint& point, double freq_hz) {
        return point.freq_hz == freq_hz && std::isfinite(point.value);
    };
    return std::ranges::equal(curve, freqs_hz, on_grid) ? curve_values(curve)
                                                        : interpolate_curve_on_grid(curve, freqs_hz);
}

/// The smoothed measurement and the two shares of its target, all on the same frequencies.
struct Grid {
    Grid(CurveView measured, CurveView target, std::span<const double> target_filter_db, double smoothing_octaves) {
        const Curve smoothed = smooth_fractional_octave({measured.begin(), measured.end()}, smoothing_octaves);
        freqs_hz = curve_frequencies(smoothed);
        magnitudes = curve_values(smoothed);

        Curve shape(target.begin(), target.end());
        if (target_filter_db.size() == target.size() &&
            std::ranges::any_of(target_filter_db, [](double db) { return db != 0.0; })) {
            for (std::size_t i = 0; i < shape.size(); ++i) {
                shape[i].value -= target_filter_db[i];
            }
            passes_db = values_on_grid(make_curve(curve_frequencies(target), target_filter_db), freqs_hz);
        }
        shape_db = values_on_grid(shape, freqs_hz);
    }

    std::size_t size() const { return freqs_hz.size(); }

    /// How far the measurement lies above the shape of the target.
    std::vector<double> excess_db() const {
        std::vector<double> excess(size());
        for (std::size_t i = 0; i < size(); ++i) {
            excess[i] = amplitude_to_db(magnitudes[i], magnitude_floor) - shape_db[i];
        }
        return excess;
    }

    /// The mean of one value per frequency, over the part of the band that the target's passes let through.
    double passband_mean(std::span<const double> values, double f_min, double f_max) const {
        return mean_at(values, restrict_to_passband(band_indices(freqs_hz, f_min, f_max), passes_db));
    }

    std::vector<double> freqs_hz;
    std::vector<double> magnitudes;
    std::vector<double> shape_db;  ///< The target without its passes.
    std::vector<double> passes_db; ///< Empty when it has none.
};

/// Linear gains that only cut: each point comes down toward the deepest dip, by at most `depth` dB.
std::vector<double> legacy_gains(const Grid& grid, const MagnitudeCorrectionSettings& settings) {
    std::vector<double> levels(grid.size());
    double highest = 0.0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        levels[i] = grid.magnitudes[i] * db_to_amplitude(-grid.shape_db[i]);
        highest = max_of(highest, levels[i]);
    }
    const double floor = db_to_amplitude(-settings.depth);
    for (double& level : levels) {
        level = max_of(floor, level / highest);
    }
    const double lowest = std::ranges::min(levels) * db_to_amplitude(settings.gain_db);
    for (double& level : levels) {
        level = lowest / level;
    }
    return levels;
}

/// Linear gains that follow the shape of the target around the mean level of the measurement.
std::vector<double> level_referenced_gains(const Grid& grid, const MagnitudeCorrectionSettings& settings) {
    std::vector<double> gains = grid.excess_db();
    const double mean_db = grid.passband_mean(gains, settings.f_min, settings.f_max);
    const double strength = clamp_to(settings.depth, 0.0, 1.0);
    for (double& gain : gains) {
        gain = db_to_amplitude(settings.gain_db - (gain - mean_db) * strength);
    }
    return gains;
}

/// Brings the gains back to unity over a raised cosine on each side of the band.
void fade_outside_band(std::span<double> gains, std::span<const double> freqs_hz, double f_min, double f_max) {
    const BinRange band = band_bins(freqs_hz, f_min, f_max);
    if (band.first >= band.last) {
        return;
    }
    const auto fade = [&](std::size_t i, double octaves_outside) {
        const double position = octaves_outside / fade_octaves;
        gains[i] = position < 1.0 ? 1.0 + (gains[i] - 1.0) * (0.5 + 0.5 * std::cos(pi * position)) : 1.0;
    };
    const double low_hz = std::fmax(f_min, 1e-6);
    const double high_hz = std::fmax(f_max, 1.0001 * f_min);
    for (std::size_t i = 0; i < band.first; ++i) {
        fade(i, std::log2(low_hz / freqs_hz[i]));
    }
    for (std::size_t i = band.last + 1; i < gains.size(); ++i) {
        fade(i, std::log2(freqs_hz[i] / high_hz));
    }
}

/// The linear-phase FIR with these linear gains, by frequency sampling.
Signal sampled_fir(CurveView gains, const MagnitudeCorrectionSettings& settings) {
    const std::size_t fft_len = next_power_of_two(std::max(gains.size(), settings.n_taps));
    const std::vector<double> bins = interpolate_linear_at_bins(gains, 0, fft_len / 2, settings.sample_rate, fft_len);
    return centred_fir_from_bins({bins.begin(), bins.end()}, fft_len,
                                 tapered_kaiser_window(settings.n_taps, settings.kaiser_beta));
}

} // namespace

Signal design_magnitude_correction(CurveView measured, CurveView target, std::span<const double> target_filter_db,
                                   const MagnitudeCorrectionSettings& settings) {
    const Grid grid(measured, target, target_filter_db, settings.smoothing_octaves);
    if (grid.size() == 0) {
        return {};
    }
    std::vector<double> gains = settings.legacy ? legacy_gains(grid, settings) : level_referenced_gains(grid, settings);
    fade_outside_band(gains, grid.freqs_hz, settings.f_min, settings.f_max);
    for (std::size_t i = 0; i < grid.passes_db.size(); ++i) {
        gains[i] *= db_to_amplitude(grid.passes_db[i]);
    }
    return sampled_fir(make_curve(grid.freqs_hz, gains), settings);
}

Curve magnitude_correction_overlay(CurveView measured, CurveView target, std::span<const double> target_filter_db,
                                   double smoothing_octaves, double f_min, double f_max, double offset_db) {
    if (target.empty()) {
        return {};
    }
    const Grid grid(measured, target, target_filter_db, smoothing_octaves);
    const double level_db = grid.passband_mean(grid.excess_db(), f_min, f_max) + offset_db;
    const std::vector<double> target_db = values_on_grid(target, grid.freqs_hz);
    Curve overlay;
    for (const std::size_t i : band_indices(grid.freqs_hz, f_min, f_max)) {
        overlay.push_back({grid.freqs_hz[i], target_db[i] + level_db});
    }
    return overlay;
}

} // namespace korvel::dsp
