#include "dsp/signal/convolution.h"

#include "base/contract.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/moving_average.h"

namespace korvel::dsp {

namespace {

/// Zero-pads the signal into `time`, which then holds `n` samples, and transforms it into `bins`.
void transform_padded(SignalView signal, std::size_t n, Signal& time, std::span<Complex> bins) {
    time.reserve(n);
    time.assign(signal.begin(), signal.end());
    time.resize(n);
    cached_real_fft_plan(n).process(time, bins);
}

/// Leaves in `time` the `n` samples whose bins are the product of the signal's `bins`, which it overwrites, and the
/// filter's, scaled by 1 / n.
template <class Buffer>
void multiply_back(std::span<Complex> bins, std::span<const Complex> filter_spectrum, std::size_t n, Buffer& time) {
    // Scaling with the product spares a pass over the result. A long product is shared out: it is a pass over
    // megabytes that would otherwise hold up the transforms on either side.
    const double scale = 1.0 / static_cast<double>(n);
    parallel_for_ranges(bins.size(), 65536, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            bins[k] = multiply(bins[k], filter_spectrum[k]) * scale;
    });
    time.resize(n);
    cached_real_inverse_fft_plan(n).process(bins, time);
}

/// Leaves the `n`-point circular convolution in `time`, already scaled by 1 / n; `bins` is work space.
void circular_convolution(SignalView signal, std::span<const Complex> filter_spectrum, std::size_t n, Signal& time,
                          std::span<Complex> bins) {
    transform_padded(signal, n, time, bins);
    multiply_back(bins, filter_spectrum, n, time);
}

/// `out_len` samples of the first `length` of `time` from sample `first` on, zeros past them.
Signal stretch_of(const Signal& time, std::size_t length, std::size_t first, std::size_t out_len) {
    // Copied once into a buffer of its final size, which the zeros then fill.
    const auto begin = time.begin() + static_cast<std::ptrdiff_t>(std::min(first, length));
    const auto end = time.begin() + static_cast<std::ptrdiff_t>(std::min(saturating_add(first, out_len), length));
    Signal result;
    result.reserve(out_len);
    result.assign(begin, end);
    result.resize(out_len);
    return result;
}

/// The first `count` bins of a buffer that only grows, so that it is not zeroed again for every transform.
std::span<Complex> bins_of(std::vector<Complex>& buffer, std::size_t count) {
    if (buffer.size() < count)
        buffer.resize(count);
    return std::span(buffer).first(count);
}

} // namespace

Signal fft_convolve(SignalView signal, SignalView filter) {
    if (signal.empty() || filter.empty())
        return {};
    const std::size_t length = signal.size() + filter.size() - 1;
    const std::size_t n = next_power_of_two(length);
    // Zeroing fresh spectra costs as much as multiplying them, so each thread keeps those of the usual lengths.
    // Nothing here can re-enter.
    constexpr std::size_t longest_kept = std::size_t{1} << 18;
    thread_local std::vector<Complex> kept_filter_bins;
    thread_local std::vector<Complex> kept_signal_bins;
    std::vector<Complex> own_filter_bins;
    std::vector<Complex> own_signal_bins;
    const bool kept = n <= longest_kept;
    const std::span<Complex> filter_spectrum = bins_of(kept ? kept_filter_bins : own_filter_bins, n / 2 + 1);
    Signal result;
    transform_padded(filter, n, result, filter_spectrum);
    circular_convolution(signal, filter_spectrum, n, result,
                         bins_of(kept ? kept_signal_bins : own_signal_bins, n / 2 + 1));
    result.resize(length);
    return result;
}

Signal convolve_with_spectrum(SignalView signal, std::span<const Complex> filter_spectrum, std::size_t n,
                              std::size_t out_len, ConvolutionScratch& scratch) {
    require(signal.size() <= n && out_len <= n, "a transform that holds the signal and the result");
    require(filter_spectrum.size() == n / 2 + 1, "a filter spectrum of the transform's bins");
    circular_convolution(signal, filter_spectrum, n, scratch.time, bins_of(scratch.spectrum, n / 2 + 1));
    return Signal(scratch.time.data(), scratch.time.data() + out_len);
}

PooledConvolver::PooledConvolver(SignalView kernel, std::size_t n, std::vector<Complex> spectrum) : kernel_(kernel) {
    require(kernel.size() <= n && spectrum.size() == n / 2 + 1, "a spectrum of the kernel's bins at its length");
    spectra_.try_emplace(n, std::move(spectrum));
}

Signal PooledConvolver::convolve(SignalView signal, std::size_t out_len) const {
    return convolve_from(signal, 0, out_len);
}

Signal PooledConvolver::convolve_from(SignalView signal, std::size_t first, std::size_t out_len) const {
    const std::size_t length = full_length(signal.size());
    if (length == 0)
        return {};
    const std::size_t n = next_power_of_two(length);
    const std::span<const Complex> spectrum = kernel_spectrum(n);
    LentScratch<ConvolutionScratch> scratch = scratch_.take();
    circular_convolution(signal, spectrum, n, scratch->time, bins_of(scratch->spectrum, n / 2 + 1));
    return stretch_of(scratch->time, length, first, out_len);
}

SignalBuffer PooledConvolver::convolve_spectrum_from(std::span<Complex> signal_bins, std::size_t signal_size,
                                                     std::size_t first, std::size_t out_len) const {
    const std::size_t length = full_length(signal_size);
    if (length == 0)
        return {};
    const std::size_t n = transform_length(signal_size);
    require(signal_bins.size() == n / 2 + 1, "the signal's bins at the convolution's transform length");
    const std::span<const Complex> spectrum = kernel_spectrum(n);
    // Both long buffers are written whole by the threads of the transform and of the copy, without clearing them.
    SignalBuffer time;
    multiply_back(signal_bins, spectrum, n, time);
    SignalBuffer result(out_len);
    const std::size_t copied = std::min(saturating_sub(length, first), out_len);
    parallel_for_ranges(out_len, std::size_t{1} << 16, [&](std::size_t begin, std::size_t end) {
        const std::size_t copy_end = std::clamp(copied, begin, end);
        if (copy_end > begin)
            std::copy_n(time.begin() + static_cast<std::ptrdiff_t>(first + begin), copy_end - begin,
                        result.begin() + static_cast<std::ptrdiff_t>(begin));
        std::fill(result.begin() + static_cast<std::ptrdiff_t>(copy_end),
                  result.begin() + static_cast<std::ptrdiff_t>(end), 0.0);
    });
    return result;
}

std::size_t PooledConvolver::transform_length(std::size_t signal_size) const {
    return next_power_of_two(std::max<std::size_t>(full_length(signal_size), 1));
}

std::size_t PooledConvolver::full_length(std::size_t signal_size) const {
    return signal_size == 0 || kernel_.empty() ? 0 : signal_size + kernel_.size() - 1;
}

Signal PooledConvolver::convolve_same(SignalView signal) const {
    return convolve(signal, signal.size());
}

Signal PooledConvolver::convolve_full(SignalView signal) const {
    return convolve(signal, saturating_sub(signal.size() + kernel_.size(), 1));
}

std::span<const Complex> PooledConvolver::kernel_spectrum(std::size_t n) const {
    std::unique_lock lock(spectra_mutex_);
    if (const auto known = spectra_.find(n); known != spectra_.end())
        return known->second;
    lock.unlock();
    std::vector<Complex> spectrum = rfft_padded(kernel_, n);
    lock.lock();
    return spectra_.try_emplace(n, std::move(spectrum)).first->second;
}

std::vector<Complex> PooledConvolver::release_spectrum(std::size_t n) {
    const std::scoped_lock lock(spectra_mutex_);
    auto known = spectra_.extract(n);
    return known ? std::move(known.mapped()) : std::vector<Complex>{};
}

std::vector<Signal> convolve_with_filter(std::span<const SignalView> signals, SignalView filter,
                                         const std::function<void()>& on_each) {
    require(!filter.empty(), "a filter with at least one tap");
    const PooledConvolver convolver(filter);
    return parallel_map(signals.size(), [&](std::size_t i) {
        Signal filtered = convolver.convolve_same(signals[i]);
        if (on_each)
            on_each();
        return filtered;
    });
}

std::optional<double> first_arrival_time(SignalView signal, SignalView filter, double fs) {
    constexpr double smoothing_s = 0.003;
    constexpr double noise_s = 0.005;
    constexpr double clearance = 8.0;
    if (signal.empty() || filter.empty() || !(fs > 0.0))
        return std::nullopt;

    Signal level = fft_convolve(signal, filter);
    std::ranges::transform(level, level.begin(), absolute);
    if (const std::size_t half_width = saturate_cast<std::size_t>(smoothing_s * fs) / 2; half_width > 0)
        level = centred_moving_average(level, half_width);

    const std::size_t noise_length = clamp_to(saturate_cast<std::size_t>(noise_s * fs), 1, level.size());
    const double noise = std::sqrt(energy(SignalView(level).first(noise_length)) / static_cast<double>(noise_length));
    const double threshold = max_of(clearance * noise, 1e-12);
    const auto rise = std::ranges::find_if(level, [&](double value) { return value > threshold; });
    if (rise == level.end())
        return std::nullopt;
    const auto peak = std::is_sorted_until(rise, level.end()) - 1;
    return static_cast<double>(peak - level.begin()) / fs;
}

} // namespace korvel::dsp
