#include "dsp/signal/spectrogram.h"

#include "base/contract.h"
#include "base/parallel.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <optional>

namespace korvel::dsp {

namespace {

/// Where the Gaussian band weight has fallen to 1e-10, in units of frequency / Q.
constexpr double band_half_support = 6.786140424415112;
/// The longest transform that a short-time frame is padded to: bins of 0.73 Hz at 48 kHz.
constexpr std::size_t longest_padded_frame = 65536;
/// The band weights are computed afresh every so many bins, so that the recurrence cannot drift.
constexpr std::size_t reanchor_bins = 512;

std::size_t round_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(std::llround(value)) : 0;
}

std::size_t floor_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(value) : 0;
}

std::size_t ceil_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(std::ceil(value)) : 0;
}

} // namespace

PaddedResponse pad_for_spectrogram(SignalView response, double rate, std::optional<double> max_duration_ms) {
    std::size_t used = response.size();
    if (max_duration_ms) {
        const double duration_ms = static_cast<double>(response.size()) / rate * 1000.0;
        used = std::min(used, round_count(std::min(duration_ms, *max_duration_ms) / 1000.0 * rate));
    }
    PaddedResponse padded;
    padded.pad = round_count(0.2 * rate);
    padded.samples.assign(padded.pad, 0.0);
    padded.samples.insert(padded.samples.end(), response.begin(), response.begin() + static_cast<std::ptrdiff_t>(used));
    const std::size_t fade = std::min(round_count(0.001 * rate), used / 2);
    if (fade >= 2) {
        const std::size_t first = padded.samples.size() - fade;
        for (std::size_t k = 0; k < fade; ++k)
            padded.samples[first + k] *=
                (std::cos(static_cast<double>(k) * std::numbers::pi / static_cast<double>(fade)) + 1.0) / 2.0;
    }
    return padded;
}

Signal log_frequency_grid(double low, double high, std::size_t count) {
    Signal grid(count);
    const double log_low = std::log10(low);
    const double span = std::log10(high) - log_low;
    for (std::size_t k = 0; k < count; ++k) {
        const double fraction = count > 1 ? static_cast<double>(k) / static_cast<double>(count - 1) : 0.0;
        grid[k] = std::pow(10.0, log_low + fraction * span);
    }
    return grid;
}

std::size_t analytic_transform_length(std::size_t size) {
    return std::bit_ceil(std::max<std::size_t>(size, 2));
}

void analytic_spectrum(SignalView signal, std::span<Complex> bins) {
    const std::size_t n = analytic_transform_length(signal.size());
    require(bins.size() == n / 2 + 1, "the bins of the analytic spectrum's transform");
    rfft_padded(signal, n, bins);
    parallel_for_ranges(n / 2, 65536, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = std::max<std::size_t>(begin, 1); k < end; ++k)
            bins[k] *= 2.0;
    });
}

std::pair<std::vector<Complex>, std::size_t> analytic_spectrum(SignalView signal) {
    const std::size_t n = analytic_transform_length(signal.size());
    std::vector<Complex> bins(n / 2 + 1);
    analytic_spectrum(signal, bins);
    return {std::move(bins), n};
}

namespace {

/// The largest power of two by which an envelope of `length` samples, decimated by `decimation`, can be folded
/// while every multiple of `hop` still falls on one of its samples.
std::size_t fold_for_hop(std::size_t length, std::size_t decimation, std::size_t hop) {
    if (hop == 0 || hop % decimation != 0)
        return 1;
    const std::size_t fold = std::size_t{1} << std::countr_zero(hop / decimation);
    return std::min(fold, length);
}

/// Where a band's bins lie: bins `lower` to `upper` of the transform, shifted so that `centre` lands on sample 0
/// of an envelope of `length` samples.
struct BandExtent {
    std::size_t lower = 0;
    std::size_t upper = 0;
    std::size_t length = 0;
    std::size_t centre = 0;

    std::size_t bins() const { return upper - lower + 1; }
};

BandExtent band_extent(std::size_t n, double rate, double frequency, double q) {
    const std::size_t half = n / 2;
    const double bin_width = rate / static_cast<double>(n);
    const double support = band_half_support * frequency / std::max(q, 1e-9);
    BandExtent band;
    band.upper = std::min(ceil_count((frequency + support) / bin_width), half);
    band.lower = std::min(floor_count((frequency - support) / bin_width), band.upper);
    band.length = std::min(std::max<std::size_t>(std::bit_ceil(8 * band.bins()), 64), n);
    band.centre = std::max(round_count(frequency / bin_width), band.lower);
    return band;
}

/// The Gaussian weights of the band's bins into `weights`, and the scale that goes in with them, so that the
/// envelope needs no pass of its own.
double band_weights(const BandExtent& band, std::size_t n, double rate, double frequency, double q,
                    std::vector<double>& weights) {
    const std::size_t half = n / 2;
    const double bin_width = rate / static_cast<double>(n);
    const double spread = q * q / 2.0;
    const double step = bin_width / frequency;
    const double ratio_step = std::exp(-q * q * step * step);
    auto offset = [&](std::size_t k) { return (static_cast<double>(k) * bin_width - frequency) / frequency; };

    weights.resize(band.bins());
    double weight_sum = 0.0;
    double weight = 0.0;
    double ratio = 0.0;
    for (std::size_t k = band.lower; k <= band.upper; ++k) {
        if ((k - band.lower) % reanchor_bins == 0) {
            const double x = offset(k);
            weight = std::exp(-spread * x * x);
            ratio = std::exp(-spread * (2.0 * x * step + step * step));
        }
        weights[k - band.lower] = weight;
        if (k > 0 && k < half)
            weight_sum += weight;
        weight *= ratio;
        ratio *= ratio_step;
    }
    return weight_sum > 1e-30 ? 1.0 / (2.0 * weight_sum) : 1.0 / static_cast<double>(n);
}

/// The most weights that a worker keeps for its next band.
constexpr std::size_t longest_kept_weights = std::size_t{1} << 16;

/// `morlet_band_signal`, or, given a hop, only as many of its samples as the reading at every hop needs.
std::vector<Complex> folded_band_signal(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                        double q, std::optional<std::size_t> hop) {
    const BandExtent extent = band_extent(n, rate, frequency, q);
    thread_local std::vector<double> weights;
    const double scale = band_weights(extent, n, rate, frequency, q, weights);
    const std::size_t length = extent.length;
    // Only the samples at multiples of the hop are read; where they are all multiples of a power of two, the
    // samples between them need not be computed. Bins that many samples' period apart sum into one, which is
    // the same sum in another order.
    const std::size_t folded = length / (hop ? fold_for_hop(length, n / length, *hop) : 1);
    std::vector<Complex> band(folded);
    // Bin k goes to (k - centre) mod length, and then mod the folded length; the position walks along with k.
    std::size_t position = (extent.lower + length - extent.centre % length) % length % folded;
    for (std::size_t k = extent.lower; k <= extent.upper; ++k) {
        band[position] += analytic[k] * (weights[k - extent.lower] * scale);
        if (++position == folded)
            position = 0;
    }
    // A wide band's weights are not kept for the next: every worker would hold the widest it ever met.
    if (weights.capacity() > longest_kept_weights)
        weights = {};
    inverse_fft_plan(folded).process(band);
    return band;
}

/// The Catmull-Rom weights of e[c - 1], e[c], e[c + 1] and e[c + 2] at fraction `mu` past e[c]: the terms of
/// (2 e1 + mu (e2 - e0) + mu^2 (2 e0 - 5 e1 + 4 e2 - e3) + mu^3 (3 e1 - e0 - 3 e2 + e3)) / 2 gathered by sample.
struct CatmullRom {
    explicit CatmullRom(double mu)
        : before(0.5 * mu * (-1.0 + mu * (2.0 - mu))), at(0.5 * (2.0 + mu * mu * (-5.0 + 3.0 * mu))),
          after(0.5 * mu * (1.0 + mu * (4.0 - 3.0 * mu))), beyond(0.5 * mu * mu * (mu - 1.0)) {}

    Complex operator()(Complex e0, Complex e1, Complex e2, Complex e3) const {
        return before * e0 + at * e1 + after * e2 + beyond * e3;
    }

    double before;
    double at;
    double after;
    double beyond;
};

/// e^(2 pi i index / period) for every index below the period, as the product of two tables of about the
/// period's square root, each entry exact to rounding.
class RootsOfUnity {
public:
    explicit RootsOfUnity(std::uint64_t period)
        : shift_((std::bit_width(period) + 1) / 2), mask_((std::uint64_t{1} << shift_) - 1), low_(mask_ + 1),
          high_((period >> shift_) + 1) {
        const double turn = two_pi / static_cast<double>(period);
        for (std::uint64_t b = 0; b < low_.size(); ++b)
            low_[b] = std::polar(1.0, turn * static_cast<double>(b));
        for (std::uint64_t a = 0; a < high_.size(); ++a)
            high_[a] = std::polar(1.0, turn * static_cast<double>(a << shift_));
    }

    Complex operator()(std::uint64_t index) const { return multiply(high_[index >> shift_], low_[index & mask_]); }

private:
    int shift_;
    std::uint64_t mask_;
    std::vector<Complex> low_;
    std::vector<Complex> high_;
};

/// Adds `step` to `value`, both below `period`, modulo the period.
std::uint64_t add_modulo(std::uint64_t value, std::uint64_t step, std::uint64_t period) {
    value += step;
    return value >= period ? value - period : value;
}

/// Above this band length the chirp's phase indices would not stay exact in 64 bits.
constexpr std::size_t longest_chirped_band = std::size_t{1} << 28;

/// A transform's work, in units of about one complex multiply-add; the large ones leave the caches.
double transform_work(std::size_t size) {
    const auto points = static_cast<double>(size);
    return points * std::log2(std::max(points, 2.0)) * (1.0 + points / 524288.0);
}

/// Reads the envelopes of one band length at every hop without computing the samples between: a chirp-z
/// (Bluestein) transform of the band's bins at the envelope's samples that the reading needs.
///
/// The columns fall into D' = D / gcd(hop, D) classes (D the decimation), by where their sample lies between
/// two of the envelope's. Within a class, the samples that the reading interpolates from are S = hop / gcd(hop, D)
/// apart, and the Catmull-Rom weights are the same, so that they fold into one factor per bin: each class is one
/// chirp-z of the bins. The sum is the same as the envelope's, in another order.
///
/// A class has far fewer columns than a band has bins, so the chirp's convolution is partitioned: the bins are
/// taken a partition at a time, each through the transform of a few times the columns against its own slice of
/// the chirp, and the spectra are summed before one inverse transform.
class HopChirp {
public:
    HopChirp(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns, std::size_t size,
             std::size_t most_bins)
        : n_(n), length_(length), hop_(hop), decimation_(n / length), classes_(classes(n, length, hop)),
          step_(hop / std::gcd(hop, decimation_)), outputs_(outputs(n, length, hop, columns)), size_(size),
          partition_(size - outputs_ + 1), partitions_((most_bins + partition_ - 1) / partition_),
          period_(2 * std::uint64_t{length}), roots_(period_), filters_(partitions_ * size),
          forward_(forward_fft_plan(size)), inverse_(inverse_fft_plan(size)) {
        // Partition p holds bins p P to p P + P - 1 (P the partition's length). Its slice of the chirp
        // e^(-i pi S t^2 / M) is taken at every lag t - p P from t = -(P - 1) to outputs - 1, and is kept as its
        // spectrum, scaled for the unnormalised inverse transform.
        // Each partition, and each class's turns, is made apart, so that the few chirps of a map share out the
        // threads that the first map of a sweep waits on.
        const std::uint64_t step = step_ % period_;
        const double scale = 1.0 / static_cast<double>(size_);
        parallel_for(partitions_, [&](std::size_t p) {
            const std::span<Complex> filter{filters_.data() + p * size_, size_};
            for (std::size_t position = 0; position < size_; ++position) {
                const std::uint64_t before = p * partition_ + (position < outputs_ ? 0 : size_ - position);
                const std::uint64_t after = position < outputs_ ? position : 0;
                const std::uint64_t lag = (before > after ? before - after : after - before) % period_;
                filter[position] = std::conj(roots_(lag * lag % period_ * step % period_)) * scale;
            }
            forward_.process(filter);
        });
        // The turns of each class's bins depend on the band's length only, and are kept unless they would take
        // much more room than the filters.
        if (classes_ * most_bins <= 4 * filters_.size()) {
            most_bins_ = most_bins;
            turns_.resize(classes_ * most_bins);
            parallel_for(classes_, [&](std::size_t first) {
                class_turns(first, {turns_.data() + first * most_bins, most_bins});
            });
        }
    }

    /// The number of column classes of a band of `length` samples.
    static std::size_t classes(std::size_t n, std::size_t length, std::size_t hop) {
        const std::size_t decimation = n / length;
        return decimation / std::gcd(hop, decimation);
    }

    /// The columns of the largest class.
    static std::size_t outputs(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns) {
        const std::size_t count = classes(n, length, hop);
        return (columns + count - 1) / count;
    }

    /// About the work of one class of a band of `bins` bins through partitions of transforms of `size` points.
    static double class_work(std::size_t size, std::size_t outputs, std::size_t bins) {
        const auto partitions = static_cast<double>((bins + size - outputs) / (size - outputs + 1));
        return partitions * (transform_work(size) + 2.0 * static_cast<double>(size)) + transform_work(size) +
               4.0 * static_cast<double>(bins);
    }

    /// The transform length that reads a band of `bins` bins with the least work: a power of two from twice
    /// the class's columns up to one that takes all the bins at once.
    static std::size_t size_for(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns,
                                std::size_t bins) {
        const std::size_t count = outputs(n, length, hop, columns);
        const std::size_t whole = std::bit_ceil(bins + count - 1);
        std::size_t best = whole;
        for (std::size_t size = std::bit_ceil(2 * count); size < whole; size *= 2)
            if (class_work(size, count, bins) < class_work(best, count, bins))
                best = size;
        return best;
    }

    /// The magnitudes of `band_magnitudes` of the envelope of the band's weighted bins, at every hop, into `out`.
    /// The band has at most the bins that the chirp was made for.
    void magnitudes(std::span<const Complex> analytic, const BandExtent& band, std::span<const double> weights,
                    double scale, std::span<float> out) const {
        // Its products of bins take two to a register where the processor has AVX. Each lane makes the same
        // products and sums as the baseline's one complex to a register, so the magnitudes are the same.
        static const bool wide = __builtin_cpu_supports("avx");
        if (wide)
            magnitudes_avx(analytic, band, weights, scale, out);
        else
            read_magnitudes(analytic, band, weights, scale, out);
    }

private:
    [[gnu::target("avx"), gnu::flatten]] void magnitudes_avx(std::span<const Complex> analytic, const BandExtent& band,
                                                             std::span<const double> weights, double scale,
                                                             std::span<float> out) const {
        read_magnitudes(analytic, band, weights, scale, out);
    }

    [[gnu::always_inline]] inline void read_magnitudes(std::span<const Complex> analytic, const BandExtent& band,
                                                       std::span<const double> weights, double scale,
                                                       std::span<float> out) const {
        const std::size_t bins = band.bins();
        require(bins <= partitions_ * partition_, "a band no wider than its chirp's partitions");
        const std::size_t partitions = (bins + partition_ - 1) / partition_;
        const std::size_t class_count = std::min(classes_, out.size());
        // The partitions are taken in turn and every class reads each while it is at hand, each class summing its
        // own spectrum: a wide band's bins, turns and chirp slices then pass through the caches once, not once a
        // class, and each class's sum is made in the same order as it would be alone.
        thread_local std::vector<ClassReading> readings;
        thread_local std::vector<Complex> sums;
        thread_local std::vector<Complex> buffer;
        // What every class takes from a bin alike: its weighted value and, for the classes between two envelope
        // samples, its turn per sample and the square of that. Worked out once, they are the same numbers.
        thread_local std::vector<Complex> weighted;
        thread_local std::vector<Complex> shifts;
        thread_local std::vector<Complex> shifts_squared;
        thread_local std::vector<Complex> own_turns;
        readings.resize(class_count);
        sums.resize(class_count * size_);
        buffer.resize(size_);
        weighted.resize(partition_);
        bool any_between = false;
        for (std::size_t first = 0; first < class_count; ++first) {
            readings[first] = class_reading(first);
            any_between |= readings[first].between;
        }
        if (any_between) {
            shifts.resize(partition_);
            shifts_squared.resize(partition_);
        }
        if (most_bins_ == 0)
            own_turns.resize(partition_);
        // Bin k turns by (k - centre) / M of a cycle for each envelope sample; in halves of that, on the table.
        std::uint64_t shift_turn = 2 * ((band.lower + length_ - band.centre % length_) % length_);
        const Complex* bin_values = analytic.data() + band.lower;

        for (std::size_t p = 0; p < partitions; ++p) {
            const std::size_t begin = p * partition_;
            const std::size_t count = std::min(partition_, bins - begin);
            for (std::size_t j = 0; j < count; ++j)
                weighted[j] = bin_values[begin + j] * (weights[begin + j] * scale);
            if (any_between) {
                for (std::size_t j = 0; j < count; ++j) {
                    shifts[j] = roots_(shift_turn);
                    shifts_squared[j] = multiply(shifts[j], shifts[j]);
                    shift_turn = add_modulo(shift_turn, 2, period_);
                }
            }
            const Complex* filter = filters_.data() + p * size_;
            for (std::size_t first = 0; first < class_count; ++first) {
                ClassReading& reading = readings[first];
                const Complex* turns = nullptr;
                if (most_bins_ != 0) {
                    turns = turns_.data() + first * most_bins_ + begin;
                } else {
                    continue_turns(reading, {own_turns.data(), count});
                    turns = own_turns.data();
                }
                if (reading.between) {
                    for (std::size_t j = 0; j < count; ++j) {
                        const Complex u = shifts[j];
                        const Complex bin = multiply(
                            weighted[j], reading.weight(std::conj(u), Complex(1.0, 0.0), u, shifts_squared[j]));
                        buffer[j] = multiply(bin, turns[j]);
                    }
                } else {
                    for (std::size_t j = 0; j < count; ++j)
                        buffer[j] = multiply(weighted[j], turns[j]);
                }
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(count), buffer.end(), Complex{});
                forward_.process(buffer);
                Complex* sum = sums.data() + first * size_;
                if (p == 0) {
                    for (std::size_t k = 0; k < size_; ++k)
                        sum[k] = multiply(buffer[k], filter[k]);
                } else {
                    for (std::size_t k = 0; k < size_; ++k)
                        sum[k] += multiply(buffer[k], filter[k]);
                }
            }
        }
        for (std::size_t first = 0; first < class_count; ++first) {
            const std::span<Complex> sum{sums.data() + first * size_, size_};
            inverse_.process(sum);
            for (std::size_t i = 0, column = first; i < outputs_ && column < out.size(); ++i, column += classes_)
                out[column] = column * hop_ < n_ ? static_cast<float>(bin_magnitude(sum[i])) : 0.0F;
        }
    }

    /// Where a class of columns lies between two envelope samples, and how far its bins' turns have gone.
    struct ClassReading {
        CatmullRom weight{0.0};
        bool between = false;
        std::uint64_t phase = 0;
        std::uint64_t phase_step = 0;
    };

    /// Bin j of the band goes in turned by 2 c j / M + S j^2 / M half cycles: its place at the class's first
    /// envelope sample c, and the chirp.
    ClassReading class_reading(std::size_t first) const {
        const std::size_t sample = first * hop_;
        ClassReading reading;
        reading.weight = CatmullRom(static_cast<double>(sample % decimation_) / static_cast<double>(decimation_));
        reading.between = sample % decimation_ != 0;
        const std::size_t start = first * hop_ / decimation_;
        reading.phase_step = add_modulo(2 * start % period_, step_ % period_, period_);
        return reading;
    }

    /// The turns of the class's next bins, from where the last ones ended.
    void continue_turns(ClassReading& reading, std::span<Complex> turns) const {
        const std::uint64_t step_twice = 2 * (step_ % period_) % period_;
        for (Complex& turn : turns) {
            turn = roots_(reading.phase);
            reading.phase = add_modulo(reading.phase, reading.phase_step, period_);
            reading.phase_step = add_modulo(reading.phase_step, step_twice, period_);
        }
    }

    void class_turns(std::size_t first, std::span<Complex> turns) const {
        ClassReading reading = class_reading(first);
        continue_turns(reading, turns);
    }

    std::size_t n_;
    std::size_t length_;
    std::size_t hop_;
    std::size_t decimation_;
    std::size_t classes_;
    std::size_t step_;
    std::size_t outputs_;
    std::size_t size_;
    std::size_t partition_;  ///< Bins a partition.
    std::size_t partitions_; ///< Enough for the widest band.
    std::uint64_t period_;
    RootsOfUnity roots_;
    std::vector<Complex> filters_; ///< The spectrum of each partition's slice of the chirp, partition after partition.
    ComplexFftPlan forward_;
    ComplexFftPlan inverse_;
    std::size_t most_bins_ = 0;  ///< Of a band, where each class's turns are kept.
    std::vector<Complex> turns_; ///< Class after class.
};

/// What a unit of a chirped band's work costs against one of a whole envelope's: its many short transforms and the
/// turns of its bins, class after class, took about twice as long a unit on the sweep map of a 10 s sweep at 96 kHz,
/// where its bands of 2^17 samples then read faster whole and those of 2^18 chirped.
constexpr double chirp_overhead = 2.0;

/// How a band is read at every hop: by chirp-z of this length, or by its folded transform when the length is 0;
/// and about how much work that is.
struct BandReading {
    std::size_t chirp_size = 0;
    double work = 0.0;
};

BandReading band_reading(const BandExtent& band, std::size_t n, std::size_t hop, std::size_t columns) {
    const std::size_t folded = band.length / fold_for_hop(band.length, n / band.length, hop);
    const auto bins = static_cast<double>(band.bins());
    const double folding = transform_work(folded) + bins;
    if (hop == 0 || columns == 0 || band.length > longest_chirped_band)
        return {0, folding};
    const std::size_t size = HopChirp::size_for(n, band.length, hop, columns, band.bins());
    const double chirping = chirp_overhead * static_cast<double>(HopChirp::classes(n, band.length, hop)) *
                            HopChirp::class_work(size, HopChirp::outputs(n, band.length, hop, columns), band.bins());
    return chirping < folding ? BandReading{size, chirping} : BandReading{0, folding};
}

/// The chirps of the bands of one length read by transforms of one size.
struct ChirpShape {
    std::size_t length = 0; ///< Of the band.
    std::size_t size = 0;   ///< Of the transforms.
    std::size_t most_bins = 0;

    bool operator==(const ChirpShape&) const = default;
};

/// The chirps of a map's wide bands, one for each shape.
struct ChirpSet {
    std::size_t n = 0;
    std::size_t hop = 0;
    std::size_t columns = 0;
    std::vector<ChirpShape> shapes;
    std::vector<std::optional<HopChirp>> chirps;
};

/// The chirps of these shapes. They take some long transforms to make and depend on these values alone, so the
/// latest set is kept for the next map of the same shapes: the same map again, or that of another measurement of
/// the same sweep.
std::shared_ptr<const ChirpSet> chirps_for(std::size_t n, std::size_t hop, std::size_t columns,
                                           std::vector<ChirpShape> shapes) {
    struct Kept {
        std::mutex mutex;
        std::shared_ptr<const ChirpSet> latest;
    };
    static Kept& kept = *new Kept; // Never destroyed: a worker may still be mapping while the process exits.
    {
        const std::scoped_lock lock(kept.mutex);
        const ChirpSet* latest = kept.latest.get();
        if (latest && latest->n == n && latest->hop == hop && latest->columns == columns && latest->shapes == shapes)
            return kept.latest;
    }
    auto made = std::make_shared<ChirpSet>();
    made->n = n;
    made->hop = hop;
    made->columns = columns;
    made->chirps.resize(shapes.size());
    parallel_for(shapes.size(), [&](std::size_t index) {
        const ChirpShape& shape = shapes[index];
        made->chirps[index].emplace(n, shape.length, hop, columns, shape.size, shape.most_bins);
    });
    made->shapes = std::move(shapes);
    const std::scoped_lock lock(kept.mutex);
    kept.latest = made;
    return made;
}

} // namespace

double morlet_half_support_s(double frequency, double q) {
    // The weight exp(-(Q^2 / 2) ((f' - f) / f)^2) is a Gaussian of deviation f / Q in frequency, Q / (2 pi f) in time.
    return band_half_support * std::max(q, 1e-9) / (two_pi * frequency);
}

std::vector<Complex> morlet_band_signal(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                        double q) {
    return folded_band_signal(analytic, n, rate, frequency, q, std::nullopt);
}

std::size_t morlet_band_signal_bytes(std::size_t n, double rate, double frequency, double q) {
    const BandExtent band = band_extent(n, rate, frequency, q);
    return band.length * sizeof(Complex) + band.bins() * sizeof(double);
}

std::vector<Complex> morlet_band_signal_at_hops(std::span<const Complex> analytic, std::size_t n, double rate,
                                                double frequency, double q, std::size_t hop) {
    return folded_band_signal(analytic, n, rate, frequency, q, hop);
}

double band_magnitude_at(std::span<const Complex> envelope, std::size_t n, std::size_t sample) {
    if (sample >= n || envelope.empty())
        return 0.0;
    const std::size_t length = envelope.size();
    const std::size_t decimation = n / length;
    const std::size_t c = sample / decimation;
    if (sample % decimation == 0)
        return bin_magnitude(envelope[c % length]);
    const CatmullRom weight(static_cast<double>(sample % decimation) / static_cast<double>(decimation));
    return bin_magnitude(weight(envelope[(c + length - 1) % length], envelope[c % length], envelope[(c + 1) % length],
                                envelope[(c + 2) % length]));
}

void band_magnitudes(std::span<const Complex> envelope, std::size_t n, std::size_t hop, std::span<float> out) {
    const std::size_t length = envelope.size();
    if (length == 0 || hop == 0) {
        std::ranges::fill(out, 0.0F);
        return;
    }
    // As `band_magnitude_at` at every hop, with the wrapped neighbours found without a division each. Both
    // lengths are powers of two, and so is the decimation.
    const std::size_t decimation = n / length;
    const int shift = std::countr_zero(decimation);
    const auto wrapped = [length](std::size_t index) { return index >= length ? index - length : index; };
    for (std::size_t j = 0; j < out.size(); ++j) {
        const std::size_t sample = j * hop;
        if (sample >= n) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(j), out.end(), 0.0F);
            return;
        }
        const std::size_t c = sample >> shift;
        const std::size_t offset = sample & (decimation - 1);
        const std::size_t centre = wrapped(c);
        if (offset == 0) {
            out[j] = static_cast<float>(bin_magnitude(envelope[centre]));
            continue;
        }
        const CatmullRom weight(static_cast<double>(offset) / static_cast<double>(decimation));
        out[j] = static_cast<float>(
            bin_magnitude(weight(envelope[centre == 0 ? length - 1 : centre - 1], envelope[centre],
                                 envelope[wrapped(centre + 1)], envelope[wrapped(wrapped(centre + 1) + 1)])));
    }
}

void morlet_band_magnitudes_by_chirp_z(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                       double q, std::size_t hop, std::span<float> out) {
    const BandExtent band = band_extent(n, rate, frequency, q);
    if (hop == 0 || band.length > longest_chirped_band) {
        band_magnitudes(morlet_band_signal(analytic, n, rate, frequency, q), n, hop, out);
        return;
    }
    std::vector<double> weights;
    const double scale = band_weights(band, n, rate, frequency, q, weights);
    const HopChirp chirp(n, band.length, hop, out.size(),
                         HopChirp::size_for(n, band.length, hop, out.size(), band.bins()), band.bins());
    chirp.magnitudes(analytic, band, weights, scale, out);
}

std::optional<TimeFrequencyMap> constant_q_transform(SignalView signal, std::size_t time_length, SignalView frequencies,
                                                     double rate, SignalView q, std::size_t target_columns,
                                                     const std::atomic<bool>& cancel) {
    const std::size_t hop = std::max<std::size_t>(time_length / std::max<std::size_t>(target_columns, 1), 1);
    TimeFrequencyMap map;
    map.rows = frequencies.size();
    map.columns = (time_length + hop - 1) / hop;
    const std::size_t n = analytic_transform_length(signal.size());
    LentScratch<std::vector<Complex>> analytic_loan = kept_bins_pool().take();
    const std::span<Complex> analytic = kept_bins(analytic_loan, n / 2 + 1);
    analytic_spectrum(signal, analytic);
    // Each row's task writes the whole row, and so faults in its pages.
    map.values.resize(map.rows * map.columns);

    // Wide bands read at few columns are cheaper by chirp-z than by their whole envelope. Their chirps depend on
    // the band's length and the transform's only, so each is made once for all the bands that share it.
    std::vector<BandExtent> bands(map.rows);
    std::vector<std::size_t> chirp_of(map.rows, 0);
    std::vector<ChirpShape> chirp_shapes;
    std::vector<double> work(map.rows);
    for (std::size_t row = 0; row < map.rows; ++row) {
        bands[row] = band_extent(n, rate, frequencies[row], q[row]);
        const BandReading reading = band_reading(bands[row], n, hop, map.columns);
        work[row] = reading.work;
        if (reading.chirp_size == 0)
            continue;
        auto known = std::ranges::find_if(chirp_shapes, [&](const ChirpShape& shape) {
            return shape.length == bands[row].length && shape.size == reading.chirp_size;
        });
        if (known == chirp_shapes.end())
            known = chirp_shapes.insert(known, {bands[row].length, reading.chirp_size, 0});
        known->most_bins = std::max(known->most_bins, bands[row].bins());
        chirp_of[row] = static_cast<std::size_t>(known - chirp_shapes.begin()) + 1;
    }
    const std::shared_ptr<const ChirpSet> chirp_set = chirps_for(n, hop, map.columns, std::move(chirp_shapes));
    const std::vector<std::optional<HopChirp>>& chirps = chirp_set->chirps;

    // The costliest rows first, so that none is left to run alone at the end.
    std::vector<std::size_t> order(map.rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, std::greater{}, [&](std::size_t row) { return work[row]; });
    parallel_for(map.rows, [&](std::size_t index) {
        if (cancel.load(std::memory_order_relaxed))
            return;
        const std::size_t row = order[index];
        const std::span<float> out{map.values.data() + row * map.columns, map.columns};
        if (chirp_of[row] == 0) {
            const std::vector<Complex> envelope =
                morlet_band_signal_at_hops(analytic, n, rate, frequencies[row], q[row], hop);
            band_magnitudes(envelope, n, hop, out);
            return;
        }
        thread_local std::vector<double> weights;
        const double scale = band_weights(bands[row], n, rate, frequencies[row], q[row], weights);
        chirps[chirp_of[row] - 1]->magnitudes(analytic, bands[row], weights, scale, out);
    });
    if (cancel.load())
        return std::nullopt;
    return map;
}

std::size_t stft_transform_length(std::size_t width, SignalView frequencies, double rate) {
    // The finest spacing of the frequencies that the window can tell apart at all: those from its first bin up.
    const double first_bin_hz = rate / static_cast<double>(width);
    double finest_hz = std::numeric_limits<double>::infinity();
    for (std::size_t row = 1; row < frequencies.size(); ++row)
        if (frequencies[row] >= first_bin_hz && frequencies[row] > frequencies[row - 1])
            finest_hz = std::min(finest_hz, frequencies[row] - frequencies[row - 1]);
    const std::size_t wanted = std::isfinite(finest_hz) ? ceil_count(rate / finest_hz) : 0;
    return std::bit_ceil(std::max(width, std::min(wanted, longest_padded_frame)));
}

std::optional<StftMap> short_time_fourier_map(SignalView signal, SignalView window, SignalView frequencies, double rate,
                                              std::size_t target_columns, const std::atomic<bool>& cancel) {
    const std::size_t width = window.size();
    if (width < 2)
        return std::nullopt;
    Signal extended(width / 2, 0.0);
    extended.insert(extended.end(), signal.begin(), signal.end());
    extended.resize(extended.size() + width / 2, 0.0);
    if (width > extended.size() / 2)
        return std::nullopt;

    StftMap result;
    result.hop = std::max<std::size_t>(width / 4, 1);
    const std::size_t frames = (extended.size() - width) / result.hop + 1;
    result.stride = std::max<std::size_t>(frames / std::max<std::size_t>(target_columns, 1), 1);
    const std::size_t columns = (frames + result.stride - 1) / result.stride;
    const std::size_t fft_length = stft_transform_length(width, frequencies, rate);
    const std::size_t bins = fft_length / 2 + 1;

    // Each row reads two bins, interpolated linearly.
    struct RowBins {
        std::size_t lo = 0;
        std::size_t hi = 0;
        float fraction = 0.0F;
    };
    std::vector<RowBins> row_bins(frequencies.size());
    const double bin_width = rate / static_cast<double>(fft_length);
    for (std::size_t row = 0; row < frequencies.size(); ++row) {
        const double position = frequencies[row] / bin_width;
        const double whole = std::floor(position);
        const std::size_t lo = std::min(floor_count(whole), bins - 1);
        row_bins[row] = {lo, std::min(lo + 1, bins - 1), static_cast<float>(position - whole)};
    }

    TimeFrequencyMap& map = result.map;
    map.rows = frequencies.size();
    map.columns = columns;
    map.values.assign(map.rows * columns, 0.0F);
    const RealFftPlan plan = cached_real_fft_plan(fft_length);
    parallel_for(columns, [&](std::size_t column) {
        if (cancel.load(std::memory_order_relaxed))
            return;
        const std::size_t start = column * result.hop * result.stride;
        thread_local Signal frame;
        thread_local std::vector<Complex> spectrum;
        thread_local std::vector<float> magnitudes;
        frame.assign(fft_length, 0.0);
        for (std::size_t k = 0; k < width; ++k)
            frame[k] = extended[start + k] * window[k];
        spectrum.resize(bins);
        plan.process(frame, spectrum);
        magnitudes.resize(bins);
        for (std::size_t k = 0; k < bins; ++k)
            magnitudes[k] = static_cast<float>(bin_magnitude(spectrum[k]));
        for (std::size_t row = 0; row < map.rows; ++row) {
            const RowBins& at = row_bins[row];
            map.values[row * columns + column] =
                at.fraction * magnitudes[at.hi] + (1.0F - at.fraction) * magnitudes[at.lo];
        }
    });
    if (cancel.load())
        return std::nullopt;
    return result;
}

std::pair<double, double> column_time_range(std::size_t columns, std::size_t spacing, std::size_t pad, double rate,
                                            double offset_ms) {
    auto time_of = [&](std::size_t sample) {
        return (static_cast<double>(sample) - static_cast<double>(pad)) / rate * 1000.0 - offset_ms;
    };
    return {time_of(0), time_of(columns > 0 ? (columns - 1) * spacing : 0)};
}

} // namespace korvel::dsp
