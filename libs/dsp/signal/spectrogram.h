#pragma once

#include "base/allocator.h"
#include "dsp/signal/types.h"

#include <atomic>
#include <optional>

/// Time-frequency maps of an impulse response: a constant-Q transform with Morlet wavelets and a short-time
/// Fourier transform. Both spread their bands or frames over the global thread pool and give up as soon as
/// the cancel flag is set.
namespace korvel::dsp {

/// Linear magnitudes, one row per frequency, `columns` values to a row, stored flat. Resizing leaves the new values
/// unset, for the rows' tasks to write.
struct TimeFrequencyMap {
    std::vector<float, UninitialisedAllocator<float>> values;
    std::size_t rows = 0;
    std::size_t columns = 0;

    std::span<const float> row(std::size_t index) const { return {values.data() + index * columns, columns}; }
};

/// A response made ready for a map: `pad` samples of silence in front and a 1 ms half-cosine fade at its end.
struct PaddedResponse {
    Signal samples;
    std::size_t pad = 0;
};

/// The silence in front is 200 ms; `max_duration_ms`, when given, keeps only the start of the response.
PaddedResponse pad_for_spectrogram(SignalView response, double rate, std::optional<double> max_duration_ms);

/// `count` frequencies evenly spaced on a log scale from `low` to `high`, both included.
Signal log_frequency_grid(double low, double high, std::size_t count);

/// How far in time, on either side, the band of `frequency` of `morlet_band_signal` reaches: where its Gaussian
/// envelope has fallen to 1e-10.
double morlet_half_support_s(double frequency, double q);

/// The complex envelope of the band of `frequency` (a Gaussian of constant Q) in the analytic spectrum
/// `analytic` (bins 0 to n / 2 of an n-point transform, bins 1 to n / 2 - 1 doubled), decimated by n / M.
std::vector<Complex> morlet_band_signal(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                        double q);

/// The bytes that `morlet_band_signal` holds while it computes the band of `frequency`: its envelope and the
/// weights of its bins.
std::size_t morlet_band_signal_bytes(std::size_t n, double rate, double frequency, double q);

/// `morlet_band_signal` as far as `band_magnitudes` reads it at every `hop`-th full-rate sample: it may leave out
/// the samples between those, so that its decimation can be larger.
std::vector<Complex> morlet_band_signal_at_hops(std::span<const Complex> analytic, std::size_t n, double rate,
                                                double frequency, double q, std::size_t hop);

/// The envelope magnitude at full-rate sample `sample`, between decimated samples by Catmull-Rom.
double band_magnitude_at(std::span<const Complex> envelope, std::size_t n, std::size_t sample);

/// `band_magnitude_at` of the samples 0, `hop`, 2 `hop`, ... into `out`.
void band_magnitudes(std::span<const Complex> envelope, std::size_t n, std::size_t hop, std::span<float> out);

/// The analytic spectrum of `signal` at the smallest power of two that holds it, and that length.
std::pair<std::vector<Complex>, std::size_t> analytic_spectrum(SignalView signal);
/// The length of the transform that `analytic_spectrum` makes of a signal of `size` samples.
std::size_t analytic_transform_length(std::size_t size);
/// As `analytic_spectrum`, into the n / 2 + 1 `bins` that a caller keeps: they need not be cleared first.
void analytic_spectrum(SignalView signal, std::span<Complex> bins);

/// One row per frequency with one Q each; the hop is max(`time_length` / `target_columns`, 1) samples and the
/// columns cover `time_length` samples. Nothing when cancelled.
std::optional<TimeFrequencyMap> constant_q_transform(SignalView signal, std::size_t time_length, SignalView frequencies,
                                                     double rate, SignalView q, std::size_t target_columns,
                                                     const std::atomic<bool>& cancel);

/// The transform length of a short-time frame of `width` samples: zero-padded so that its bins are no wider than the
/// spacing of the `frequencies` that the window can resolve (those from rate / width up), up to 65,536 points.
std::size_t stft_transform_length(std::size_t width, SignalView frequencies, double rate);

/// Frames of the window's length every quarter window, centred on the samples of `signal`, taking one frame in
/// `stride` so that there are about `target_columns`; each frame is zero-padded to `stft_transform_length` and each
/// row interpolates two of its bins linearly, so that a tone's ridge lies at the tone within the rows' spacing. It
/// keeps the hop and the stride. Nothing when the window is over half the extended signal, or when cancelled.
struct StftMap {
    TimeFrequencyMap map;
    std::size_t hop = 0;
    std::size_t stride = 0;
};
std::optional<StftMap> short_time_fourier_map(SignalView signal, SignalView window, SignalView frequencies, double rate,
                                              std::size_t target_columns, const std::atomic<bool>& cancel);

/// The time in ms of the first and of the last of `columns` columns `spacing` samples apart, of a signal
/// with `pad` samples of silence in front, less `offset_ms`.
std::pair<double, double> column_time_range(std::size_t columns, std::size_t spacing, std::size_t pad, double rate,
                                            double offset_ms);

} // namespace korvel::dsp
