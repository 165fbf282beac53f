#include "dsp/signal/band_chirps.h"

#include "base/contract.h"
#include "base/parallel.h"

#include <algorithm>
#include <mutex>
#include <numeric>

namespace korvel::dsp {

namespace {

/// The band weights are computed afresh every so many bins, so that the recurrence cannot drift.
constexpr std::size_t reanchor_bins = 512;

/// Adds `step` to `value`, both below `period`, modulo the period.
std::uint64_t add_modulo(std::uint64_t value, std::uint64_t step, std::uint64_t period) {
    value += step;
    return value >= period ? value - period : value;
}

/// A transform's work, in units of about one complex multiply-add; the large ones leave the caches.
double transform_work(std::size_t size) {
    const auto points = static_cast<double>(size);
    return points * std::log2(std::max(points, 2.0)) * (1.0 + points / 524288.0);
}

/// What a unit of a chirped band's work costs against one of a whole envelope's: its many short transforms and the
/// turns of its bins, class after class, took about twice as long a unit on the sweep map of a 10 s sweep at 96 kHz,
/// where its bands of 2^17 samples then read faster whole and those of 2^18 chirped.
constexpr double chirp_overhead = 2.0;

} // namespace

std::size_t fold_for_hop(std::size_t length, std::size_t decimation, std::size_t hop) {
    if (hop == 0 || hop % decimation != 0)
        return 1;
    const std::size_t fold = std::size_t{1} << std::countr_zero(hop / decimation);
    return std::min(fold, length);
}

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

HopChirp::HopChirp(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns, std::size_t size,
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

std::size_t HopChirp::classes(std::size_t n, std::size_t length, std::size_t hop) {
    const std::size_t decimation = n / length;
    return decimation / std::gcd(hop, decimation);
}

std::size_t HopChirp::outputs(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns) {
    const std::size_t count = classes(n, length, hop);
    return (columns + count - 1) / count;
}

double HopChirp::class_work(std::size_t size, std::size_t outputs, std::size_t bins) {
    const auto partitions = static_cast<double>((bins + size - outputs) / (size - outputs + 1));
    return partitions * (transform_work(size) + 2.0 * static_cast<double>(size)) + transform_work(size) +
           4.0 * static_cast<double>(bins);
}

std::size_t HopChirp::size_for(std::size_t n, std::size_t length, std::size_t hop, std::size_t columns,
                               std::size_t bins) {
    const std::size_t count = outputs(n, length, hop, columns);
    const std::size_t whole = std::bit_ceil(bins + count - 1);
    std::size_t best = whole;
    for (std::size_t size = std::bit_ceil(2 * count); size < whole; size *= 2)
        if (class_work(size, count, bins) < class_work(best, count, bins))
            best = size;
    return best;
}

void HopChirp::magnitudes(std::span<const Complex> analytic, const BandExtent& band, std::span<const double> weights,
                          double scale, std::span<float> out) const {
    // Its products of bins take two to a register where the processor has AVX. Each lane makes the same
    // products and sums as the baseline's one complex to a register, so the magnitudes are the same.
    static const bool wide = __builtin_cpu_supports("avx");
    if (wide)
        magnitudes_avx(analytic, band, weights, scale, out);
    else
        read_magnitudes(analytic, band, weights, scale, out);
}

[[gnu::target("avx"), gnu::flatten]] void HopChirp::magnitudes_avx(std::span<const Complex> analytic,
                                                                   const BandExtent& band,
                                                                   std::span<const double> weights, double scale,
                                                                   std::span<float> out) const {
    read_magnitudes(analytic, band, weights, scale, out);
}

[[gnu::always_inline]] inline void HopChirp::read_magnitudes(std::span<const Complex> analytic, const BandExtent& band,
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
                    const Complex bin =
                        multiply(weighted[j], reading.weight(std::conj(u), Complex(1.0, 0.0), u, shifts_squared[j]));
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

HopChirp::ClassReading HopChirp::class_reading(std::size_t first) const {
    const std::size_t sample = first * hop_;
    ClassReading reading;
    reading.weight = CatmullRom(static_cast<double>(sample % decimation_) / static_cast<double>(decimation_));
    reading.between = sample % decimation_ != 0;
    const std::size_t start = first * hop_ / decimation_;
    reading.phase_step = add_modulo(2 * start % period_, step_ % period_, period_);
    return reading;
}

void HopChirp::continue_turns(ClassReading& reading, std::span<Complex> turns) const {
    const std::uint64_t step_twice = 2 * (step_ % period_) % period_;
    for (Complex& turn : turns) {
        turn = roots_(reading.phase);
        reading.phase = add_modulo(reading.phase, reading.phase_step, period_);
        reading.phase_step = add_modulo(reading.phase_step, step_twice, period_);
    }
}

void HopChirp::class_turns(std::size_t first, std::span<Complex> turns) const {
    ClassReading reading = class_reading(first);
    continue_turns(reading, turns);
}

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

} // namespace korvel::dsp
