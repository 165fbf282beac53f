#include "dsp/signal/spectrogram.h"
#include "dsp/signal/tests/support/band_chirp_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace korvel::dsp {
namespace {

constexpr double fs = 48000.0;

TEST(ConstantQTransform, MapsAnImpulseToTheMorletEnvelope) {
    // A unit impulse 200 ms in: the band of Q 12 around 1 kHz is a Gaussian of 1 / (2 pi 1000 / 12) s in time,
    // so it peaks at 1 and is 4.34 dB down 1.91 ms either side.
    const PaddedResponse padded = pad_for_spectrogram(Signal(4800, 0.0), fs, std::nullopt);
    Signal signal = padded.samples;
    signal[padded.pad] = 1.0;
    const std::atomic<bool> cancel{false};
    const Signal frequencies{1000.0};
    const Signal q{12.0};
    const TimeFrequencyMap map =
        constant_q_transform(signal, signal.size(), frequencies, fs, q, signal.size(), cancel).value();
    ASSERT_EQ(map.columns, signal.size());
    const auto row = map.row(0);
    const auto peak = std::ranges::max_element(row);
    EXPECT_EQ(static_cast<std::size_t>(peak - row.begin()), padded.pad);
    EXPECT_NEAR(*peak, 1.0, 1e-4);
    const double sigma = 12.0 / (2.0 * std::numbers::pi * 1000.0);
    for (const int offset : {-300, -92, -40, -7, 7, 40, 92, 300}) {
        const double t = offset / fs;
        const double expected = std::exp(-0.5 * t * t / (sigma * sigma));
        EXPECT_NEAR(row[static_cast<std::size_t>(static_cast<int>(padded.pad) + offset)], expected, 2e-4) << offset;
    }
    EXPECT_NEAR(20.0 * std::log10(std::exp(-0.5 * std::pow(0.00191 / sigma, 2))), -4.34, 0.01);
}

TEST(ConstantQTransform, DecimatesColumnsAndStopsWhenCancelled) {
    Signal signal(10000, 0.0);
    signal[5000] = 1.0;
    const Signal frequencies = log_frequency_grid(100.0, 10000.0, 64);
    const Signal q(frequencies.size(), 8.0);
    std::atomic<bool> cancel{false};
    const TimeFrequencyMap map = constant_q_transform(signal, signal.size(), frequencies, fs, q, 300, cancel).value();
    EXPECT_EQ(map.columns, 304U); // hop 33
    EXPECT_EQ(map.rows, 64U);
    for (std::size_t r = 0; r < map.rows; ++r)
        EXPECT_EQ(std::ranges::max_element(map.row(r)) - map.row(r).begin(), 5016 / 33) << r; // 5016 is 152 hops
    cancel = true;
    EXPECT_FALSE(constant_q_transform(signal, signal.size(), frequencies, fs, q, 300, cancel));
}

TEST(ConstantQTransform, AMapIsTheSameAfterAMapOfALongerSignal) {
    // The spectrum of a longer signal, left in the bins that maps reuse, leaves no trace in the next map.
    const auto impulse_at = [](std::size_t length, std::size_t at) {
        Signal signal(length, 0.0);
        signal[at] = 1.0;
        return signal;
    };
    const Signal frequencies = log_frequency_grid(100.0, 10000.0, 64);
    const Signal q(frequencies.size(), 8.0);
    const std::atomic<bool> cancel{false};
    const auto map_of = [&](const Signal& signal) {
        return constant_q_transform(signal, signal.size(), frequencies, fs, q, 300, cancel).value().values;
    };
    const Signal shorter = impulse_at(10000, 5000);
    const auto first = map_of(shorter);
    (void)map_of(impulse_at(300000, 1000));
    EXPECT_EQ(map_of(shorter), first);
}

TEST(ConstantQTransform, BandSignalIsTheSumOfItsWeightedBinsAroundTheCentre) {
    // Each sample of the band's envelope, summed directly: bin k weighted by its Gaussian and turned by its distance
    // from the centre bin; the bins below the centre wrap to the top of the band.
    constexpr std::size_t n = 4096;
    std::vector<Complex> analytic(n / 2 + 1);
    for (std::size_t k = 0; k < analytic.size(); ++k)
        analytic[k] = {std::cos(0.7 * static_cast<double>(k * k)), std::sin(1.3 * static_cast<double>(k))};
    for (const auto& [freq_hz, q] : {std::pair{700.0, 8.0}, {3000.0, 24.0}, {50.0, 4.0}}) {
        const std::vector<Complex> band = morlet_band_signal(analytic, n, fs, freq_hz, q);
        const double bin_hz = fs / static_cast<double>(n);
        const double support = 6.786140424415112 * freq_hz / q;
        const auto lower = static_cast<std::size_t>(std::max(std::floor((freq_hz - support) / bin_hz), 0.0));
        const auto upper = std::min(static_cast<std::size_t>(std::ceil((freq_hz + support) / bin_hz)), n / 2);
        const double centre = std::max(std::round(freq_hz / bin_hz), static_cast<double>(lower));
        double weight_sum = 0.0;
        for (std::size_t k = std::max<std::size_t>(lower, 1); k <= std::min(upper, n / 2 - 1); ++k)
            weight_sum += std::exp(-q * q / 2.0 * std::pow((static_cast<double>(k) * bin_hz - freq_hz) / freq_hz, 2));
        for (const std::size_t m : {std::size_t{0}, std::size_t{1}, band.size() / 3, band.size() - 1}) {
            Complex sum{};
            for (std::size_t k = lower; k <= upper; ++k) {
                const double weight =
                    std::exp(-q * q / 2.0 * std::pow((static_cast<double>(k) * bin_hz - freq_hz) / freq_hz, 2));
                const double turn = 2.0 * std::numbers::pi * (static_cast<double>(k) - centre) *
                                    static_cast<double>(m) / static_cast<double>(band.size());
                sum += analytic[k] * weight * std::polar(1.0, turn);
            }
            sum /= 2.0 * weight_sum;
            EXPECT_NEAR(band[m].real(), sum.real(), 1e-9) << freq_hz << " " << m;
            EXPECT_NEAR(band[m].imag(), sum.imag(), 1e-9) << freq_hz << " " << m;
        }
    }
}

TEST(ConstantQTransform, ReadsAWholeRowAsItReadsEachSample) {
    std::vector<Complex> envelope;
    for (std::size_t k = 0; k < 64; ++k)
        envelope.emplace_back(std::cos(0.3 * static_cast<double>(k)), std::sin(0.17 * static_cast<double>(k * k)));
    for (const std::size_t hop : {1, 3, 7, 16, 100}) {
        std::vector<float> row(1024 / hop + 3);
        band_magnitudes(envelope, 1024, hop, row);
        for (std::size_t j = 0; j < row.size(); ++j)
            ASSERT_EQ(row[j], static_cast<float>(band_magnitude_at(envelope, 1024, j * hop))) << hop << " " << j;
    }
}

TEST(ConstantQTransform, ReadsTheSameMagnitudesFromABandComputedOnlyAtItsHops) {
    // Against the whole envelope: bands that fill the transform (the widest fold when the hop is even) and narrower
    // ones, decimated so that the hop falls on their samples or between them.
    constexpr std::size_t n = 8192;
    std::vector<Complex> analytic(n / 2 + 1);
    for (std::size_t k = 0; k < analytic.size(); ++k)
        analytic[k] = {std::cos(0.7 * static_cast<double>(k * k)), std::sin(1.3 * static_cast<double>(k))};
    for (const double freq_hz : {40.0, 600.0, 6000.0, 20000.0}) {
        const std::vector<Complex> whole = morlet_band_signal(analytic, n, fs, freq_hz, 12.0);
        for (const std::size_t hop : {1, 2, 7, 18, 64, 4096}) {
            const std::vector<Complex> at_hops = morlet_band_signal_at_hops(analytic, n, fs, freq_hz, 12.0, hop);
            std::vector<float> expected(n / hop + 2);
            std::vector<float> row(expected.size());
            band_magnitudes(whole, n, hop, expected);
            band_magnitudes(at_hops, n, hop, row);
            const float largest = std::ranges::max(expected);
            for (std::size_t j = 0; j < row.size(); ++j) {
                ASSERT_NEAR(row[j], expected[j], 1e-6F * largest) << freq_hz << " " << hop << " " << j;
            }
            if (whole.size() == n && hop % 2 == 0) {
                EXPECT_LT(at_hops.size(), whole.size()) << freq_hz << " " << hop;
            }
        }
    }
}

TEST(ConstantQTransform, ReadsTheSameMagnitudesByChirpZAsFromTheWholeEnvelope) {
    // Bands decimated by 1 to 64 read at hops that fall on their samples, between them at one fraction or at
    // several (odd hops, hops that share a factor of two with the decimation), with columns past the transform.
    constexpr std::size_t n = 16384;
    std::vector<Complex> analytic(n / 2 + 1);
    for (std::size_t k = 0; k < analytic.size(); ++k)
        analytic[k] = {std::cos(0.7 * static_cast<double>(k * k)), std::sin(1.3 * static_cast<double>(k))};
    for (const auto& [freq_hz, q] : {std::pair{30.0, 6.0}, {900.0, 12.0}, {5000.0, 8.0}, {21000.0, 5.0}}) {
        const std::vector<Complex> whole = morlet_band_signal(analytic, n, fs, freq_hz, q);
        for (const std::size_t hop : {1, 3, 6, 64, 100, 1001, 20000}) {
            std::vector<float> expected(n / hop + 3);
            std::vector<float> row(expected.size());
            band_magnitudes(whole, n, hop, expected);
            fixtures::morlet_band_magnitudes_by_chirp_z(analytic, n, fs, freq_hz, q, hop, row);
            const float largest = std::ranges::max(expected);
            for (std::size_t j = 0; j < row.size(); ++j)
                ASSERT_NEAR(row[j], expected[j], 1e-6F * largest)
                    << freq_hz << " Hz, decimation " << n / whole.size() << ", hop " << hop << ", column " << j;
        }
    }
}

TEST(ConstantQTransform, ReadsWideBandsAtFewColumnsAsTheirWholeEnvelopes) {
    // A long signal read at 300 columns: the wide bands are cheaper by chirp-z, several of them share one chirp,
    // and their odd hop of 435 samples falls between the samples of every decimated envelope.
    constexpr std::size_t length = 131072;
    Signal signal(length);
    for (std::size_t k = 0; k < length; ++k)
        signal[k] =
            std::sin(0.001 * static_cast<double>(k * k % 100003)) + 0.3 * std::cos(0.37 * static_cast<double>(k));
    const Signal frequencies = log_frequency_grid(200.0, 22000.0, 48);
    const Signal q(frequencies.size(), 40.0);
    const std::atomic<bool> cancel{false};
    const TimeFrequencyMap map = constant_q_transform(signal, length - 500, frequencies, fs, q, 300, cancel).value();
    const std::size_t hop = (length - 500) / 300;
    ASSERT_EQ(map.columns, (length - 500 + hop - 1) / hop);
    const auto [analytic, n] = analytic_spectrum(signal);
    for (std::size_t row = 0; row < map.rows; ++row) {
        std::vector<float> expected(map.columns);
        band_magnitudes(morlet_band_signal(analytic, n, fs, frequencies[row], q[row]), n, hop, expected);
        const float largest = std::ranges::max(expected);
        for (std::size_t j = 0; j < map.columns; ++j)
            ASSERT_NEAR(map.row(row)[j], expected[j], 1e-6F * largest) << frequencies[row] << " Hz, column " << j;
    }
}

TEST(ShortTimeFourierMap, RefusesAWindowOverHalfTheSignalAndPlacesTheLastColumn) {
    const std::atomic<bool> cancel{false};
    const Signal frequencies{1000.0};
    // 0.1 s at 48 kHz with its 200 ms of silence is 14,400 samples, under twice 32,768 once extended.
    const PaddedResponse shortResponse = pad_for_spectrogram(Signal(4800, 0.5), fs, std::nullopt);
    EXPECT_FALSE(short_time_fourier_map(shortResponse.samples, Signal(32768, 1.0), frequencies, fs, 4096, cancel));

    const PaddedResponse padded = pad_for_spectrogram(Signal(5700, 0.0), fs, std::nullopt);
    const StftMap stft =
        short_time_fourier_map(padded.samples, Signal(4096, 1.0), frequencies, fs, 4096, cancel).value();
    EXPECT_EQ(stft.map.columns, 15U);
    const auto [start, end] = column_time_range(stft.map.columns, stft.hop * stft.stride, padded.pad, fs, 1.5);
    EXPECT_DOUBLE_EQ(start, -201.5);
    EXPECT_DOUBLE_EQ(end, (1024.0 * 14 - 9600) / 48.0 - 1.5);
}

TEST(ShortTimeFourierMap, ColumnsAreTheMagnitudesOfTheWindowedFrames) {
    // Hann 4096 over 5700 samples at 48 kHz, against a plain DFT of the same frames. On whole bins the rows are
    // the bins themselves.
    Signal response(5700);
    for (std::size_t n = 0; n < response.size(); ++n)
        response[n] = std::exp(-double(n) / 900.0) * std::sin(0.05 * double(n) + 1e-5 * double(n * n));
    const PaddedResponse padded = pad_for_spectrogram(response, fs, std::nullopt);
    constexpr std::size_t width = 4096;
    Signal hann(width);
    for (std::size_t k = 0; k < width; ++k)
        hann[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k) / double(width - 1));
    const std::size_t bins[] = {0, 3, 41, 170, 1024, 2048};
    Signal frequencies;
    for (const std::size_t bin : bins)
        frequencies.push_back(double(bin) * fs / double(width));
    const std::atomic<bool> cancel{false};
    const StftMap stft = short_time_fourier_map(padded.samples, hann, frequencies, fs, 4096, cancel).value();
    ASSERT_EQ(stft.stride, 1U);

    Signal extended(width / 2, 0.0);
    extended.insert(extended.end(), padded.samples.begin(), padded.samples.end());
    extended.resize(extended.size() + width / 2, 0.0);
    float largest = 0.0F;
    for (const float value : stft.map.values)
        largest = std::max(largest, value);
    for (const std::size_t column : {0UL, 9UL, 10UL, 11UL, stft.map.columns - 1}) {
        for (std::size_t row = 0; row < std::size(bins); ++row) {
            std::complex<double> sum;
            for (std::size_t k = 0; k < width; ++k)
                sum += extended[column * stft.hop + k] * hann[k] *
                       std::polar(1.0, -2.0 * std::numbers::pi * double(bins[row] * k % width) / double(width));
            EXPECT_NEAR(stft.map.row(row)[column], std::abs(sum), 1e-6 * largest) << column << ", bin " << bins[row];
        }
    }
}

// A short window's bins are far apart; padded to the rows' spacing, a tone's ridge sits on the tone and at the level
// of a windowed sine, A/2 times the window's sum, whatever bin the tone falls between.
TEST(ShortTimeFourierMap, AShortWindowPutsATonesRidgeOnTheTone) {
    constexpr std::size_t width = 256;
    constexpr double tone_hz = 1000.0;
    Signal hann(width);
    for (std::size_t k = 0; k < width; ++k)
        hann[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k) / double(width - 1));
    const double expected = std::accumulate(hann.begin(), hann.end(), 0.0) / 2.0;
    Signal burst(2400);
    for (std::size_t n = 0; n < burst.size(); ++n)
        burst[n] = std::sin(2.0 * std::numbers::pi * tone_hz * double(n) / fs);
    const PaddedResponse padded = pad_for_spectrogram(burst, fs, std::nullopt);
    const Signal frequencies = log_frequency_grid(20.0, 20000.0, 4096);
    const std::atomic<bool> cancel{false};
    const StftMap stft = short_time_fourier_map(padded.samples, hann, frequencies, fs, 4096, cancel).value();

    std::size_t loudest_row = 0;
    float loudest = 0.0F;
    for (std::size_t row = 0; row < stft.map.rows; ++row)
        for (const float value : stft.map.row(row))
            if (value > loudest)
                loudest = value, loudest_row = row;
    const auto nearest = static_cast<std::size_t>(std::ranges::lower_bound(frequencies, tone_hz) - frequencies.begin());
    const double spacing_hz = frequencies[nearest] - frequencies[nearest - 1];
    EXPECT_NEAR(frequencies[loudest_row], tone_hz, spacing_hz);
    EXPECT_NEAR(20.0 * std::log10(double(loudest) / expected), 0.0, 0.1);
}

TEST(PadForSpectrogram, KeepsTheStartOfALongResponseAndFadesItsEnd) {
    const PaddedResponse padded = pad_for_spectrogram(Signal(5 * 48000, 1.0), fs, 2000.0);
    EXPECT_EQ(padded.pad, 9600U);
    ASSERT_EQ(padded.samples.size(), 9600U + 96000U);
    EXPECT_EQ(padded.samples[9599], 0.0);
    EXPECT_EQ(padded.samples[padded.samples.size() - 49], 1.0);
    EXPECT_EQ(padded.samples[padded.samples.size() - 48], 1.0);
    EXPECT_NEAR(padded.samples[padded.samples.size() - 24], 0.5, 1e-12);
}

} // namespace
} // namespace korvel::dsp
