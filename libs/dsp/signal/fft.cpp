#include "dsp/signal/fft.h"

#include "base/allocator.h"
#include "base/contract.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

namespace korvel::dsp {
namespace {

enum class Transform { Forward, Inverse, RealForward, RealInverse };

// FFTW runs plans from any thread, but makes and destroys them on one at a time.
constinit std::mutex planner_mutex;

/// A padded copy is written this many samples to a piece of work.
constexpr std::size_t padding_grain = std::size_t{1} << 16;

/// Transforms of this many points or more are shared out over the data-parallel pool: one alone would keep a
/// single thread busy for tens of milliseconds while the others wait for it.
constexpr std::size_t shared_out_length = std::size_t{1} << 20;

/// FFTW's parts of a transform, run as one parallel loop.
void run_transform_parts(void* (*work)(char*), char* parts, std::size_t part_size, int count, void* /*data*/) {
    parallel_for(static_cast<std::size_t>(count), [&](std::size_t part) { work(parts + part * part_size); });
}

/// The number of threads that a plan of `n` points may use; FFTW learns the first time how to run them.
int planned_threads(std::size_t n) {
    static const bool ready = [] {
        require(fftw_init_threads() != 0, "FFTW's threads");
        fftw_threads_set_callback(run_transform_parts, nullptr);
        return true;
    }();
    (void)ready;
    return n >= shared_out_length ? static_cast<int>(std::clamp<std::size_t>(parallel_thread_count(), 1, 64)) : 1;
}

/// FFTW's estimating planner gives in-place complex transforms of 4,096 to 32,768 points a plan that passes its data
/// through a buffer; without one, they took 1.5 to 2.6 times less time on an AVX-512 processor. At 2,048 points and
/// fewer the buffered plan is the faster, and from 65,536 on both are planned alike. Other lengths are left as they
/// are planned.
constexpr std::size_t least_unbuffered_length = 4096;
constexpr std::size_t most_unbuffered_length = 32768;

unsigned complex_plan_flags(std::size_t n) {
    const bool unbuffered = std::has_single_bit(n) && n >= least_unbuffered_length && n <= most_unbuffered_length;
    return FFTW_ESTIMATE | (unbuffered ? FFTW_NO_BUFFERING : 0U);
}

fftw_complex* as_fftw(Complex* values) {
    return reinterpret_cast<fftw_complex*>(values);
}

fftw_plan make_plan(Transform transform, int n) {
    // An estimating planner looks at the addresses only, so these pages are never touched.
    using Buffer = std::unique_ptr<void, decltype(&fftw_free)>;
    const Buffer real_buffer(fftw_alloc_real(static_cast<std::size_t>(n)), fftw_free);
    const Buffer complex_buffer(fftw_alloc_complex(static_cast<std::size_t>(n)), fftw_free);
    auto* const reals = static_cast<double*>(real_buffer.get());
    auto* const bins = static_cast<fftw_complex*>(complex_buffer.get());
    if (!reals || !bins)
        throw std::bad_alloc();

    const std::scoped_lock lock(planner_mutex);
    fftw_plan_with_nthreads(planned_threads(static_cast<std::size_t>(n)));
    fftw_plan plan = nullptr;
    if (transform == Transform::RealForward)
        plan = fftw_plan_dft_r2c_1d(n, reals, bins, FFTW_ESTIMATE);
    else if (transform == Transform::RealInverse)
        plan = fftw_plan_dft_c2r_1d(n, bins, reals, FFTW_ESTIMATE);
    else
        plan = fftw_plan_dft_1d(n, bins, bins, transform == Transform::Forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                complex_plan_flags(static_cast<std::size_t>(n)));
    fftw_plan_with_nthreads(1);
    return plan;
}

void require_buffer(const void* data, std::size_t size, std::size_t planned_size) {
    require(size == planned_size, "buffers of the plan's lengths");
    require(reinterpret_cast<std::uintptr_t>(data) % 16 == 0, "buffers on a 16-byte boundary");
}

} // namespace

/// Owns one FFTW plan.
class FftEngine {
public:
    FftEngine(Transform kind, std::size_t n) : transform(kind), length(n), plan(make_plan(kind, static_cast<int>(n))) {
        require(plan != nullptr, "a transform that FFTW can plan");
    }
    FftEngine(const FftEngine&) = delete;
    FftEngine& operator=(const FftEngine&) = delete;
    ~FftEngine() {
        const std::scoped_lock lock(planner_mutex);
        fftw_destroy_plan(plan);
    }

    const Transform transform;
    const std::size_t length;
    const fftw_plan plan;
};

namespace {

/// Keeps every power-of-two plan, and the latest few of the other lengths, which follow the signals and seldom recur.
class FftPlanCache {
public:
    using Engine = std::shared_ptr<const FftEngine>;

    Engine get(Transform transform, std::size_t n) {
        require(n >= 1 && std::in_range<int>(n), "a transform length from 1 to 2^31 - 1");
        std::unique_lock lock(mutex_);
        if (Engine known = find(transform, n))
            return known;
        // Planning and destroying are slow, and must not hold up the threads whose plans are ready.
        lock.unlock();
        Engine fresh = std::make_shared<const FftEngine>(transform, n);
        lock.lock();
        Engine evicted;
        Engine kept = find(transform, n);
        if (!kept) {
            kept = fresh;
            if (std::has_single_bit(n))
                powers_of_two_.push_back(fresh);
            else
                evicted = std::exchange(recent_[inserted_++ % recent_.size()], fresh);
        }
        lock.unlock();
        return kept;
    }

private:
    Engine find(Transform transform, std::size_t n) const {
        using Engines = std::span<const Engine>;
        for (const Engine& engine : std::has_single_bit(n) ? Engines(powers_of_two_) : Engines(recent_))
            if (engine && engine->transform == transform && engine->length == n)
                return engine;
        return nullptr;
    }

    std::mutex mutex_;
    std::vector<Engine> powers_of_two_;
    std::array<Engine, 16> recent_;
    std::size_t inserted_ = 0;
};

FftPlanCache& plan_cache() {
    static auto& cache = *new FftPlanCache; // Never destroyed: a worker may still transform while the process exits.
    return cache;
}

} // namespace

void ComplexFftPlan::process(std::span<Complex> buffer) const {
    require_buffer(buffer.data(), buffer.size(), engine_->length);
    fftw_execute_dft(engine_->plan, as_fftw(buffer.data()), as_fftw(buffer.data()));
}

void RealFftPlan::process(SignalView samples, std::span<Complex> bins) const {
    require_buffer(samples.data(), samples.size(), engine_->length);
    require_buffer(bins.data(), bins.size(), engine_->length / 2 + 1);
    fftw_execute_dft_r2c(engine_->plan, const_cast<double*>(samples.data()), as_fftw(bins.data()));
}

void RealInverseFftPlan::process(std::span<Complex> bins, std::span<double> samples) const {
    require_buffer(samples.data(), samples.size(), engine_->length);
    require_buffer(bins.data(), bins.size(), engine_->length / 2 + 1);
    fftw_execute_dft_c2r(engine_->plan, as_fftw(bins.data()), samples.data());
}

ComplexFftPlan forward_fft_plan(std::size_t n) {
    return ComplexFftPlan(plan_cache().get(Transform::Forward, n));
}

ComplexFftPlan inverse_fft_plan(std::size_t n) {
    return ComplexFftPlan(plan_cache().get(Transform::Inverse, n));
}

RealFftPlan cached_real_fft_plan(std::size_t n) {
    return RealFftPlan(plan_cache().get(Transform::RealForward, n));
}

RealInverseFftPlan cached_real_inverse_fft_plan(std::size_t n) {
    return RealInverseFftPlan(plan_cache().get(Transform::RealInverse, n));
}

std::vector<Complex> rfft_padded(SignalView signal, std::size_t n) {
    std::vector<Complex> bins(n / 2 + 1);
    rfft_padded(signal, n, bins);
    return bins;
}

void rfft_padded(SignalView signal, std::size_t n, std::span<Complex> bins) {
    require(signal.size() <= n, "a signal no longer than its transform");
    const RealFftPlan plan = cached_real_fft_plan(n);
    // A signal that fills the transform is read where it lies: FFTW keeps the input of an out-of-place real transform.
    if (signal.size() == n && reinterpret_cast<std::uintptr_t>(signal.data()) % 16 == 0) {
        plan.process(signal, bins);
        return;
    }
    // A long padded copy is written by the pool, in place of one thread that would hold up the transform.
    std::vector<double, UninitialisedAllocator<double>> padded(n);
    parallel_for_ranges(n, padding_grain, [&](std::size_t begin, std::size_t end) {
        const std::size_t copied = std::clamp(signal.size(), begin, end);
        std::copy(signal.begin() + static_cast<std::ptrdiff_t>(begin),
                  signal.begin() + static_cast<std::ptrdiff_t>(copied),
                  padded.begin() + static_cast<std::ptrdiff_t>(begin));
        std::fill(padded.begin() + static_cast<std::ptrdiff_t>(copied),
                  padded.begin() + static_cast<std::ptrdiff_t>(end), 0.0);
    });
    plan.process(padded, bins);
}

ScratchPool<std::vector<Complex>>& kept_bins_pool() {
    static auto& pool = *new ScratchPool<std::vector<Complex>>; // Never destroyed: a worker may use it at exit.
    return pool;
}

std::span<Complex> kept_bins(LentScratch<std::vector<Complex>>& loan, std::size_t count) {
    if (loan->size() < count) {
        loan->clear(); // Nothing to keep: the bins it held are not copied into the larger buffer.
        loan->resize(count);
    }
    return std::span(*loan).first(count);
}

std::vector<Complex> rfft_next_pow2(SignalView signal, std::size_t min_len) {
    return rfft_padded(signal, next_power_of_two(std::max(signal.size(), min_len)));
}

Signal irfft(std::vector<Complex> bins, std::size_t n) {
    const RealInverseFftPlan plan = cached_real_inverse_fft_plan(n);
    Signal samples(n);
    plan.process(bins, samples);
    scale(samples, 1.0 / static_cast<double>(n));
    return samples;
}

void delay_bins(std::span<Complex> bins, std::size_t n, double delay_samples) {
    const auto length = static_cast<double>(n);
    const auto turn_of = [&](std::size_t k) {
        return std::polar(1.0, -two_pi * std::fmod(static_cast<double>(k) * delay_samples, length) / length);
    };
    // Each turn is the product of two exact ones: few sines are needed, and no error builds up along the bins.
    std::array<Complex, 128> within_block;
    for (std::size_t k = 0; k < std::min(within_block.size(), bins.size()); ++k)
        within_block[k] = turn_of(k);
    for (std::size_t first = 0; first < bins.size(); first += within_block.size()) {
        const Complex block_turn = turn_of(first);
        for (std::size_t k = 0; k < std::min(within_block.size(), bins.size() - first); ++k)
            bins[first + k] = multiply(bins[first + k], multiply(block_turn, within_block[k]));
    }
}

} // namespace korvel::dsp
