#pragma once

#include "dsp/signal/scratch_pool.h"
#include "dsp/signal/types.h"

#include <functional>
#include <map>
#include <optional>

namespace korvel::dsp {

/// The n + m - 1 samples of the linear convolution; empty when either input is.
Signal fft_convolve(SignalView signal, SignalView filter);

/// Work buffers of one convolution, which a caller may keep for the next.
struct ConvolutionScratch {
    Signal time;
    std::vector<Complex> spectrum;
};

/// The first `out_len` samples of the `n`-point circular convolution with a filter given as `rfft_padded(filter, n)`.
Signal convolve_with_spectrum(SignalView signal, std::span<const Complex> filter_spectrum, std::size_t n,
                              std::size_t out_len, ConvolutionScratch& scratch);

/// Convolves many signals with one kernel, from any number of threads, transforming the kernel once per FFT length.
class PooledConvolver {
public:
    /// The kernel is borrowed and must outlive the convolver.
    explicit PooledConvolver(SignalView kernel) : kernel_(kernel) {}
    /// Also given the kernel's spectrum at `n` points, as `rfft_padded(kernel, n)` gives it.
    PooledConvolver(SignalView kernel, std::size_t n, std::vector<Complex> spectrum);

    /// The first `out_len` samples of the linear convolution (zeros past its end); empty when an input is.
    Signal convolve(SignalView signal, std::size_t out_len) const;

    /// `out_len` samples of the linear convolution from sample `first` on (zeros past its end); empty when an input is.
    Signal convolve_from(SignalView signal, std::size_t first, std::size_t out_len) const;

    /// `convolve_from` of a signal of `signal_size` samples given by its bins at `transform_length`, which it
    /// overwrites: a caller may transform the signal while the kernel is still being made.
    SignalBuffer convolve_spectrum_from(std::span<Complex> signal_bins, std::size_t signal_size, std::size_t first,
                                        std::size_t out_len) const;

    /// The length of the whole linear convolution with a signal of `signal_size` samples; 0 when either is empty.
    std::size_t full_length(std::size_t signal_size) const;

    /// The transform length of the convolution with a signal of `signal_size` samples.
    std::size_t transform_length(std::size_t signal_size) const;

    /// The kernel's bins at transform length `n`, made the first time they are asked for and kept.
    std::span<const Complex> kernel_spectrum(std::size_t n) const;

    /// Gives up the kernel's bins at `n`, empty when none are kept, so that their memory can serve again; they are
    /// made anew if asked for later.
    std::vector<Complex> release_spectrum(std::size_t n);

    /// As many samples as the signal has: the kernel's tail is cut off.
    Signal convolve_same(SignalView signal) const;

    /// The whole linear convolution.
    Signal convolve_full(SignalView signal) const;

private:
    SignalView kernel_;
    mutable std::mutex spectra_mutex_;
    mutable std::map<std::size_t, std::vector<Complex>> spectra_;
    mutable ScratchPool<ConvolutionScratch> scratch_;
};

/// Filters signals in parallel, each result as long as its signal. The filter must not be empty.
/// `on_each` is called once per finished signal, possibly from several threads at once.
std::vector<Signal> convolve_with_filter(std::span<const SignalView> signals, SignalView filter,
                                         const std::function<void()>& on_each = {});

/// Time in seconds of the first peak of the filtered signal that stands clear of the noise of its first 5 ms.
std::optional<double> first_arrival_time(SignalView signal, SignalView filter, double fs);

} // namespace korvel::dsp
