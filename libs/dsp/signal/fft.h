#pragma once

#include "dsp/signal/scratch_pool.h"
#include "dsp/signal/types.h"

#include <memory>

/// Fourier transforms of any length, unnormalised in both directions.
/// Plans are cheap handles into one process-wide cache, and any number of threads may run one at the same time.
/// A buffer must have the plan's length and start on a 16-byte boundary, as every `std::vector` does.
namespace korvel::dsp {

class FftEngine;

/// A complex transform in one direction, done in place.
class ComplexFftPlan {
public:
    explicit ComplexFftPlan(std::shared_ptr<const FftEngine> engine) : engine_(std::move(engine)) {}
    void process(std::span<Complex> buffer) const;

private:
    std::shared_ptr<const FftEngine> engine_;
};

/// The transform of n reals to n / 2 + 1 bins.
class RealFftPlan {
public:
    explicit RealFftPlan(std::shared_ptr<const FftEngine> engine) : engine_(std::move(engine)) {}
    void process(SignalView samples, std::span<Complex> bins) const;

private:
    std::shared_ptr<const FftEngine> engine_;
};

/// The transform of n / 2 + 1 bins to n reals. It overwrites the bins, and reads those at 0 Hz and fs / 2 as real.
class RealInverseFftPlan {
public:
    explicit RealInverseFftPlan(std::shared_ptr<const FftEngine> engine) : engine_(std::move(engine)) {}
    void process(std::span<Complex> bins, std::span<double> samples) const;

private:
    std::shared_ptr<const FftEngine> engine_;
};

/// The plans of length `n`, which is at least 1.
ComplexFftPlan forward_fft_plan(std::size_t n);
ComplexFftPlan inverse_fft_plan(std::size_t n);
RealFftPlan cached_real_fft_plan(std::size_t n);
RealInverseFftPlan cached_real_inverse_fft_plan(std::size_t n);

/// The n / 2 + 1 bins of a signal of at most `n` samples, zero-padded to `n`; bin k lies at k * fs / n.
std::vector<Complex> rfft_padded(SignalView signal, std::size_t n);
/// As `rfft_padded`, into the n / 2 + 1 `bins` that a caller keeps: they need not be cleared first.
void rfft_padded(SignalView signal, std::size_t n, std::span<Complex> bins);

/// Bins of long transforms kept from one use to the next: fresh ones are megabytes that one thread would clear while
/// the transform that fills them waits. A loan holds whatever its last borrower left.
ScratchPool<std::vector<Complex>>& kept_bins_pool();

/// The first `count` bins of a loan from `kept_bins_pool`, grown to hold them if it must be.
std::span<Complex> kept_bins(LentScratch<std::vector<Complex>>& loan, std::size_t count);

/// `rfft_padded` at the smallest power of two that holds both the signal and `min_len` samples.
std::vector<Complex> rfft_next_pow2(SignalView signal, std::size_t min_len);

/// The true inverse of `rfft_padded` (scaled by 1 / n): the `n` samples that have these n / 2 + 1 bins.
Signal irfft(std::vector<Complex> bins, std::size_t n);

/// Delays the signal behind the bins of an `n`-point transform: bin k turns by -2 pi k `delay_samples` / n.
void delay_bins(std::span<Complex> bins, std::size_t n, double delay_samples);

/// The complex product without the standard's recovery of infinities, which keeps loops from being vectorised.
inline Complex multiply(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

/// `std::abs` at the price of one square root wherever the squares neither overflow nor vanish.
inline double bin_magnitude(Complex bin) {
    const double power = bin.real() * bin.real() + bin.imag() * bin.imag();
    return power > 1e-290 && power < 1e290 ? std::sqrt(power) : std::abs(bin);
}

} // namespace korvel::dsp
