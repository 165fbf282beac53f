#include "dsp/signal/resampling.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

#include <array>
#include <numeric>

namespace korvel::dsp {
namespace {

/// The resampler's kernel with one row of taps per table step, so that reading it is two dot products.
class PolyphaseKernel {
public:
    explicit PolyphaseKernel(double cutoff) : rows_(steps + 1) {
        const SincTable table = windowed_sinc_table(cutoff, half_width);
        for (std::size_t row = 0; row <= steps; ++row)
            for (std::size_t tap = 0; tap < taps; ++tap)
                rows_[row][tap] =
                    table.at(std::abs(static_cast<double>(row) / steps + half_width - static_cast<double>(tap)));
    }

    /// The band-limited value of the signal at a position that is not negative; it is silent beyond its ends.
    double interpolate(SignalView samples, double position) const {
        const auto centre = static_cast<std::size_t>(position);
        const double phase = (position - static_cast<double>(centre)) * steps;
        const auto row = static_cast<std::size_t>(phase);
        // Between two samples, the earliest tap lies beyond the kernel's reach.
        const std::size_t begin = saturating_sub(centre + (phase > 0.0), half_width);
        const std::size_t end = std::clamp(samples.size(), begin, centre + half_width + 1);
        const auto weighted_by = [&](const Row& weights) {
            return std::transform_reduce(samples.data() + begin, samples.data() + end,
                                         weights.data() + (begin + half_width - centre), 0.0);
        };
        const double below = weighted_by(rows_[row]);
        const double between = phase - static_cast<double>(row);
        return between == 0.0 ? below : below + between * (weighted_by(rows_[row + 1]) - below);
    }

private:
    static constexpr std::size_t steps = SincTable::steps_per_sample;
    static constexpr std::size_t half_width = 64;
    static constexpr std::size_t taps = 2 * half_width + 1;
    using Row = std::array<double, taps>;

    std::vector<Row> rows_;
};

double blackman_harris(double position) {
    const double angle = two_pi * position;
    return 0.35875 - 0.48829 * std::cos(angle) + 0.14128 * std::cos(2.0 * angle) - 0.01168 * std::cos(3.0 * angle);
}

} // namespace

double SincTable::at(double distance) const {
    if (!(distance <= static_cast<double>(half_width)))
        return 0.0;
    const double position = distance * steps_per_sample;
    const auto index = static_cast<std::size_t>(position);
    const double next = index + 1 < values.size() ? values[index + 1] : 0.0;
    return values[index] + (position - static_cast<double>(index)) * (next - values[index]);
}

SincTable windowed_sinc_table(double cutoff, std::size_t half_width) {
    SincTable table{half_width, std::vector<double>(SincTable::steps_per_sample * half_width + 1)};
    for (std::size_t i = 0; i < table.values.size(); ++i) {
        const double t = static_cast<double>(i) / SincTable::steps_per_sample;
        const double sinc = i == 0 ? 2.0 * cutoff : std::sin(two_pi * cutoff * t) / (pi * t);
        table.values[i] = blackman_harris((t / static_cast<double>(half_width) + 1.0) / 2.0) * sinc;
    }
    return table;
}

Signal resample_signal(SignalView samples, double fs_in, double fs_out) {
    if (fs_in == fs_out)
        return {samples.begin(), samples.end()};
    const double ratio = fs_out / fs_in;
    if (samples.empty() || !(ratio > 0.0) || std::isinf(ratio))
        return {};

    const PolyphaseKernel kernel(std::min(ratio, 1.0) * 0.5 * 0.95);
    const double gain = fs_in / fs_out;
    Signal resampled(round_to<std::size_t>(static_cast<double>(samples.size()) * ratio));
    parallel_for_ranges(resampled.size(), 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            resampled[k] = gain * kernel.interpolate(samples, static_cast<double>(k) / ratio);
    });
    return resampled;
}

bool spectra_match(SignalView a, double fs_a, SignalView b, double fs_b, double tolerance) {
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    if (!(fs_a > 0.0 && fs_b > 0.0))
        return false;
    const Signal a_at_fs_b = resample_signal(a, std::abs(fs_a - fs_b) > 1e-6 ? fs_a : fs_b, fs_b);
    const std::size_t n = next_power_of_two(std::max({a_at_fs_b.size(), b.size(), std::size_t{8192}}));
    const std::vector<Complex> bins_a = rfft_padded(a_at_fs_b, n);
    const std::vector<Complex> bins_b = rfft_padded(b, n);

    const auto bin_of = [&](double freq_hz) {
        return saturate_cast<std::size_t>(freq_hz / (fs_b / static_cast<double>(n)));
    };
    const std::size_t end = std::min(bin_of(std::min(0.99 * fs_b / 2.0, 20000.0)), bins_a.size());
    for (std::size_t k = std::max<std::size_t>(bin_of(20.0), 1); k < end; ++k) {
        const Complex difference = bins_a[k] - bins_b[k];
        if (!(std::abs(difference.real()) <= tolerance && std::abs(difference.imag()) <= tolerance))
            return false;
    }
    return true;
}

} // namespace korvel::dsp
