#include "base/parallel.h"
#include "base/tests/support/memory_bound.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrogram_image.h"
#include "engine/analysis/spectrogram_readout.h"
#include "engine/analysis/spectrogram_tables.h"
#include "engine/analysis/tests/support/spectrogram_picture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::engine {
namespace {

using project::TransformMode;
using project::WindowType;
using testing::DoubleNear;
using testing::ElementsAre;

constexpr double rate_hz = 48000.0;
const std::atomic<bool> not_cancelled = false;

/// A resonance of this frequency and Q, struck at time 0.
Samples resonator(double freq_hz, double q, double seconds) {
    std::vector<double> samples(static_cast<std::size_t>(seconds * rate_hz));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / rate_hz;
        samples[n] = std::exp(-std::numbers::pi * freq_hz * t / q) * std::sin(2.0 * std::numbers::pi * freq_hz * t);
    }
    return samples;
}

Samples unit_impulse(std::size_t length, std::size_t at = 0) {
    std::vector<double> samples(length, 0.0);
    samples[at] = 1.0;
    return samples;
}

SpectrogramInput input_for(Samples response, TransformMode mode) {
    return {.response = std::move(response), .rate_hz = rate_hz, .mode = mode, .resolution = 2048};
}

/// A burst decay of 30 periods at 24 points each, in bands of 1/`division` octave.
SpectrogramInput burst_input(Samples response, std::size_t division, std::size_t points_per_octave) {
    SpectrogramInput input = input_for(std::move(response), TransformMode::BurstDecay);
    input.burst_q = burst_q(division);
    input.burst_periods = 30;
    input.burst_points_per_period = 24;
    input.burst_points_per_octave = points_per_octave;
    return input;
}

std::size_t row_nearest(const SpectrogramData& data, double freq_hz) {
    const double position = (std::log10(freq_hz) - data.log_freq_min) / (data.log_freq_max - data.log_freq_min);
    return static_cast<std::size_t>(std::lround(position * static_cast<double>(data.rows() - 1)));
}

double db(float value) {
    return 20.0 * std::log10(value);
}

TEST(SpectrogramWindows, FollowTheirFormulas) {
    EXPECT_THAT(make_window(WindowType::Tukey, 9),
                ElementsAre(0.0, DoubleNear(0.5, 1e-12), 1.0, 1.0, 1.0, 1.0, 1.0, DoubleNear(0.5, 1e-12), 0.0));
    EXPECT_THAT(make_window(WindowType::Hann, 1), ElementsAre(1.0));
    EXPECT_TRUE(make_window(WindowType::Hann, 0).empty());
    const std::vector<double> gaussian = make_window(WindowType::Gaussian, 101);
    EXPECT_DOUBLE_EQ(gaussian[50], 1.0);
    EXPECT_NEAR(gaussian[0], std::exp(-0.5 / 0.16), 1e-12); // 2.5 standard deviations out
    EXPECT_NEAR(make_window(WindowType::BlackmanHarris, 3)[1], 1.0, 1e-12);
}

TEST(SpectrogramTables, ClampIndexesAndCounts) {
    EXPECT_EQ(cqt_q_factor(9), 64.0);
    EXPECT_EQ(stft_length(12), 32768U);
    EXPECT_EQ(burst_bandwidth_division(7), 24U);
    EXPECT_NEAR(burst_q(6), 14.405456984222647, 1e-12);
    EXPECT_EQ(spectrogram_resolution(3000), 4096U);
    EXPECT_EQ(spectrogram_resolution(8192), 8192U);
    project::SpectrogramAnalysis settings;
    settings.burst_periods_auto = false;
    for (const auto& [stored, used] : {std::pair<std::size_t, std::size_t>{2, 4}, {500, 120}, {30, 30}}) {
        settings.burst_max_periods = stored;
        EXPECT_EQ(clamped_burst_periods(settings), used);
    }
    settings.burst_periods_auto = true;
    EXPECT_EQ(clamped_burst_periods(settings), 120U);
    EXPECT_EQ(clamped_burst_points_per_period(0), 1U);
    EXPECT_EQ(clamped_burst_points_per_octave(6), 12U);
}

TEST(Spectrogram, RefusesWhatCannotBeComputed) {
    SpectrogramInput empty = input_for({}, TransformMode::Cqt);
    EXPECT_FALSE(compute_spectrogram(empty, not_cancelled));
    SpectrogramInput no_rate = input_for(unit_impulse(1000), TransformMode::Cqt);
    no_rate.rate_hz = 0.0;
    EXPECT_FALSE(compute_spectrogram(no_rate, not_cancelled));
    SpectrogramInput too_high = input_for(unit_impulse(1000), TransformMode::Cqt);
    too_high.freq_min_hz = 30000.0;
    EXPECT_FALSE(compute_spectrogram(too_high, not_cancelled));
    SpectrogramInput long_window = input_for(unit_impulse(4800), TransformMode::Stft);
    long_window.preset_index = 9; // 32768 samples over 0.3 s with the silence in front
    EXPECT_FALSE(compute_spectrogram(long_window, not_cancelled));
    EXPECT_FALSE(compute_spectrogram(input_for(std::vector<double>(1000, 0.0), TransformMode::Cqt), not_cancelled));
    const std::atomic<bool> cancelled = true;
    EXPECT_FALSE(compute_spectrogram(input_for(unit_impulse(1000), TransformMode::Cqt), cancelled));
}

TEST(Spectrogram, CapsTheHighestFrequencyBelowNyquist) {
    const std::optional<SpectrogramData> data =
        compute_spectrogram(input_for(unit_impulse(2000), TransformMode::Cqt), not_cancelled);
    ASSERT_TRUE(data);
    EXPECT_NEAR(std::pow(10.0, data->log_freq_max), 22800.0, 1e-6);
    EXPECT_NEAR(std::pow(10.0, data->log_freq_min), 10.0, 1e-9);
}

TEST(Spectrogram, ShortTimeFourierColumnsEndAtTheLastColumnsTime) {
    // Hann 4096 on 5700 samples: column j lies at (1024 j - 9600) / 48 ms, so the impulse at 0 ms peaks in the
    // column nearest 0 ms (j = 9, -8 ms), and the axis ends at the last column's time, not at the end of the signal.
    SpectrogramInput input = input_for(unit_impulse(5700), TransformMode::Stft);
    input.preset_index = 6;
    input.window = WindowType::Hann;
    const std::optional<SpectrogramData> data = compute_spectrogram(input, not_cancelled);
    ASSERT_TRUE(data);
    EXPECT_DOUBLE_EQ(data->time_start, -200.0);
    EXPECT_DOUBLE_EQ(data->time_end, (1024.0 * static_cast<double>(data->columns() - 1) - 9600.0) / 48.0);
    const std::span<const float> row = data->map.row(row_nearest(*data, 1000.0));
    const auto loudest = static_cast<std::size_t>(std::ranges::max_element(row) - row.begin());
    EXPECT_NEAR(data->time_start + (data->time_end - data->time_start) * static_cast<double>(loudest) /
                                       static_cast<double>(data->columns() - 1),
                -8.0, 1e-9);
    EXPECT_FALSE(data->group_delay.empty());
}

/// The group-delay line is cut wherever a row's peak falls below the graphs' threshold, inside the range as at its
/// ends, and kept whole without a threshold.
TEST(Spectrogram, GroupDelayLineIsCutWhereverTheMapIsLow) {
    struct Case {
        std::vector<float> row_peaks;
        std::optional<double> floor_db;
        std::vector<std::pair<double, double>> pieces; ///< First and last frequency of each.
    };
    const Case cases[] = {
        {{1.0F, 1.0F, 1.0F, 1.0F, 1.0F}, -20.0, {{10, 100'000}}},
        {{0.01F, 1.0F, 0.2F, 1.0F, 0.01F}, -20.0, {{100, 10'000}}},
        {{1.0F, 1.0F, 0.05F, 1.0F, 1.0F}, -20.0, {{10, 100}, {10'000, 100'000}}},
        {{1.0F, 0.001F, 1.0F, 0.001F, 0.5F}, -20.0, {{10, 10}, {1'000, 1'000}, {100'000, 100'000}}},
        {{0.001F, 0.001F, 0.001F, 0.001F, 0.001F}, -20.0, {}},
        {{1.0F, 0.001F, 0.001F, 0.001F, 1.0F}, std::nullopt, {{10, 100'000}}},
    };
    for (const Case& c : cases) {
        SpectrogramData data;
        data.peak = 1.0F;
        data.row_peaks = c.row_peaks;
        for (const double hz : {10.0, 100.0, 1'000.0, 10'000.0, 100'000.0})
            data.group_delay.push_back({hz, 5.0});
        std::vector<std::pair<double, double>> found;
        for (const auto piece : group_delay_pieces(data, c.floor_db))
            found.emplace_back(piece.front().freq_hz, piece.back().freq_hz);
        EXPECT_EQ(found, c.pieces) << testing::PrintToString(c.row_peaks);
    }
}

TEST(Spectrogram, GroupDelayLineOfADelayedImpulseIsItsDelayLessTheOffset) {
    SpectrogramInput input = input_for(unit_impulse(4800, 240), TransformMode::Cqt); // 5 ms
    input.time_offset_ms = 2.0;
    const std::optional<SpectrogramData> data = compute_spectrogram(input, not_cancelled);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->group_delay.size(), data->rows());
    for (const dsp::CurvePoint& point : data->group_delay)
        if (point.freq_hz > 100.0) {
            ASSERT_NEAR(point.value, 3.0, 1e-6) << point.freq_hz;
        }
}

TEST(Spectrogram, BurstDecayOfAResonatorFallsByItsDecayPerPeriod) {
    // A resonance of Q 20 decays by exp(-pi / Q) a period: 1.364 dB.
    SpectrogramInput input = burst_input(resonator(1000.0, 20.0, 0.3), 6, 48);
    input.preset_index = 1;
    const std::optional<SpectrogramData> data = compute_spectrogram(input, not_cancelled);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->periods_axis);
    EXPECT_EQ(data->columns(), 720U);
    EXPECT_EQ(data->time_end, 30.0);
    const std::span<const float> row = data->map.row(row_nearest(*data, 1000.0));
    const double per_period_db = (db(row[10 * 24]) - db(row[20 * 24])) / 10.0;
    EXPECT_NEAR(per_period_db, 1.364, 0.02);
}

// The low bands ring longer than the response lasts; nothing of them may come round again after the excitation,
// whatever the response's length.
TEST(Spectrogram, BurstDecayOfAnImpulseFallsWithoutARidgeAfterIt) {
    for (const double seconds : {0.2, 0.5}) {
        const std::optional<SpectrogramData> data = compute_spectrogram(
            burst_input(unit_impulse(static_cast<std::size_t>(seconds * rate_hz)), 3, 12), not_cancelled);
        ASSERT_TRUE(data);
        // Once a band has fallen 40 dB, it stays down; up to 10 kHz, where the bands lie whole below half the rate.
        for (std::size_t row = 0; row < row_nearest(*data, 10'000.0); ++row) {
            const std::span<const float> values = data->map.row(row);
            const float floor = *std::ranges::max_element(values) * 0.01F;
            const auto fallen = std::ranges::find_if(values, [&](float value) { return value < floor; });
            ASSERT_NE(fallen, values.end()) << seconds << " s, row " << row;
            const auto ridge = std::find_if(fallen, values.end(), [&](float value) { return value > floor; });
            EXPECT_EQ(ridge, values.end()) << seconds << " s, row " << row << ", column " << ridge - values.begin();
        }
    }
}

/// A room's response: noise that falls 60 dB in `rt60_s`, for `seconds`.
Samples decaying_noise(double seconds, double rt60_s) {
    std::vector<double> samples(static_cast<std::size_t>(seconds * rate_hz));
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        samples[n] = noise * std::pow(10.0, -3.0 * static_cast<double>(n) / rate_hz / rt60_s);
    }
    return samples;
}

// From 1 Hz, 120 periods of the lowest band take two minutes of signal, and the top bands' envelopes are about as
// long: however many cores there are, only a few of those may be held at once.
TEST(Spectrogram, BurstDecayFromOneHertzKeepsItsMemoryBounded) {
    SpectrogramInput input = burst_input(decaying_noise(2.0, 0.8), 6, 6);
    input.freq_min_hz = 1.0;
    input.burst_periods = 120;
    input.room_calibration = true;
    // The workers and their heaps are started first, for the bound to hold what the analysis itself takes.
    SpectrogramInput usual = input;
    usual.freq_min_hz = 20.0;
    ASSERT_TRUE(compute_spectrogram(usual, not_cancelled));
    std::optional<SpectrogramData> data;
    {
        const MemoryBound bound(std::size_t{1} << 30);
        data = compute_spectrogram(input, not_cancelled);
    }
    ASSERT_TRUE(data);
    EXPECT_EQ(data->columns(), 120U * 24U);
    EXPECT_NEAR(std::pow(10.0, data->log_freq_min), 1.0, 1e-9);
}

// The rows run side by side only as far as their envelopes fit; each row's values are the same on one thread as on
// all of them.
TEST(Spectrogram, BurstDecayIsTheSameOnOneThreadAsOnAll) {
    struct Case {
        double freq_min_hz;
        std::size_t periods;
        std::size_t division;
    };
    for (const Case& c : {Case{20.0, 30, 6}, Case{2.0, 60, 3}, Case{1.0, 120, 24}, Case{5.0, 120, 1}}) {
        SpectrogramInput input = burst_input(decaying_noise(0.5, 0.3), c.division, 6);
        input.freq_min_hz = c.freq_min_hz;
        input.burst_periods = c.periods;
        const std::optional<SpectrogramData> all = compute_spectrogram(input, not_cancelled);
        std::optional<SpectrogramData> one;
        {
            const ThreadLimit limit(1);
            one = compute_spectrogram(input, not_cancelled);
        }
        ASSERT_TRUE(all && one);
        EXPECT_TRUE(std::ranges::equal(all->map.values, one->map.values)) << c.freq_min_hz << " Hz";
    }
}

TEST(Spectrogram, CumulativeSpectralDecayOfAResonatorFallsByItsDecayPerMillisecond) {
    const std::optional<SpectrogramData> data =
        compute_spectrogram(input_for(resonator(1000.0, 20.0, 0.3), TransformMode::Csd), not_cancelled);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->columns(), 600U); // slices half a millisecond apart
    EXPECT_TRUE(data->group_delay.empty());
    EXPECT_NEAR(data->time_end, 300.0, 0.1); // from the onset, a few samples in
    const std::span<const float> row = data->map.row(row_nearest(*data, 1000.0));
    EXPECT_NEAR((db(row[10]) - db(row[30])) / 10.0, 1.364, 0.02); // from 5 to 15 ms
}

/// A map of `rows` × `columns` with the given value everywhere.
SharedSpectrogram flat_map(std::size_t rows, std::size_t columns, float value) {
    auto data = std::make_shared<SpectrogramData>();
    data->map.rows = rows;
    data->map.columns = columns;
    data->map.values.assign(rows * columns, value);
    data->row_peaks.assign(rows, value);
    data->peak = value;
    data->log_freq_min = 1.0;
    data->log_freq_max = 4.0;
    data->time_end = static_cast<double>(columns - 1);
    return data;
}

TEST(SpectrogramImage, ColoursLevelsAcrossTheRange) {
    EXPECT_EQ(level_colour(0.5), (Rgba{0, 255, 0}));
    EXPECT_EQ(level_colour(1.0), (Rgba{255, 0, 0}));
    EXPECT_EQ(level_colour(0.0), (Rgba{0, 0, 255}));
    EXPECT_EQ(level_colour(0.125), (Rgba{0, 127, 255}));

    // One row of three columns in a picture of 2 × 2: its pixels fall on columns 0 and 1; a silent cell is blue.
    auto data = std::make_shared<SpectrogramData>(*flat_map(1, 3, 1.0F));
    data->map.values = {1.0F, std::pow(10.0F, -15.0F / 20.0F), 0.0F};
    const std::optional<SpectrogramImage> image =
        render_spectrogram_image(*data, {.crop = {.manual = true, .start = 0, .end = 2}}, not_cancelled);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->frame.side, 2U);
    EXPECT_EQ(image->pixels[0], (Rgba{255, 0, 0}));
    EXPECT_EQ(image->pixels[1], (Rgba{0, 255, 0}));
    const std::optional<SpectrogramImage> late =
        render_spectrogram_image(*data, {.crop = {.manual = true, .start = 1, .end = 2}}, not_cancelled);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->pixels[0], (Rgba{0, 255, 0}));
    EXPECT_EQ(render_spectrogram_image(*data, {.min_db = -10.0, .crop = {.manual = true, .start = 1, .end = 2}},
                                       not_cancelled)
                  ->pixels[0],
              (Rgba{0, 0, 255}));
}

/// The picture pixel by pixel as its formulas give it, over the columns `first` to `last`, in colours of 4096 steps.
std::vector<Rgba> picture_by_formula(const SpectrogramData& data, const SpectrogramLook& look, std::size_t first,
                                     std::size_t last) {
    const std::size_t rows = data.rows();
    const std::size_t shown = last - first + 1;
    const std::size_t side = spectrogram_image_side(rows);
    const auto level = [&](std::size_t i, std::size_t j) {
        const float value = data.map.row(i)[first + j];
        const float reference = look.per_band_reference ? data.row_peaks[i] : data.peak;
        const double db = value > 0.0F && reference > 0.0F ? 20.0 * std::log10(value / reference) : look.min_db - 1.0;
        return static_cast<float>((db - look.min_db) / (look.max_db - look.min_db));
    };
    std::vector<Rgba> pixels;
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            const double u = static_cast<double>(x) / static_cast<double>(side);
            const double v = static_cast<double>(y) / static_cast<double>(side);
            const double p =
                look.time_horizontal ? static_cast<double>(rows - 1) * (1.0 - v) : u * static_cast<double>(rows - 1);
            const double q =
                look.time_horizontal ? u * static_cast<double>(shown - 1) : static_cast<double>(shown - 1) * (1.0 - v);
            const std::size_t i = std::min(static_cast<std::size_t>(std::floor(p)), rows - 1);
            const std::size_t j = std::min(static_cast<std::size_t>(std::floor(q)), shown - 1);
            const auto alpha = static_cast<float>(std::clamp(p - static_cast<double>(i), 0.0, 1.0));
            const auto beta = static_cast<float>(std::clamp(q - static_cast<double>(j), 0.0, 1.0));
            const float g = level(i, j);
            const float l = i + 1 < rows ? level(i + 1, j) : g;
            const float m = j + 1 < shown ? level(i, j + 1) : g;
            const float o = i + 1 < rows && j + 1 < shown ? level(i + 1, j + 1) : g;
            const float value = std::clamp(
                (o * alpha + (1.0F - alpha) * m) * beta + (1.0F - beta) * (l * alpha + g * (1.0F - alpha)), 0.0F, 1.0F);
            pixels.push_back(level_colour(std::min(std::floor(value * 4096.0F), 4095.0F) / 4096.0));
        }
    return pixels;
}

TEST(SpectrogramImage, PixelsFollowTheirFormulasInBothOrientations) {
    // Odd sizes, silent cells and rows of their own loudness; the crop keeps columns 3 to 19. A map of one row has no
    // row to blend with.
    for (const std::size_t rows : {37U, 1U}) {
        auto data = std::make_shared<SpectrogramData>(*flat_map(rows, 23, 1.0F));
        std::uint32_t state = 12345;
        for (float& value : data->map.values) {
            state = state * 1664525U + 1013904223U;
            value = state % 7 == 0 ? 0.0F : static_cast<float>(state >> 8) / 16777216.0F * (1.0F + (state % 5));
        }
        std::tie(data->row_peaks, data->peak) = row_peaks(data->map);
        for (const bool time_horizontal : {true, false})
            for (const bool per_band : {false, true}) {
                const SpectrogramLook look{.min_db = -24.0,
                                           .max_db = 1.5,
                                           .time_horizontal = time_horizontal,
                                           .per_band_reference = per_band,
                                           .crop = {.manual = true, .start = 3.0, .end = 19.0}};
                const std::optional<SpectrogramImage> image = render_spectrogram_image(*data, look, not_cancelled);
                ASSERT_TRUE(image);
                EXPECT_EQ(image->pixels, picture_by_formula(*data, look, 3, 19))
                    << rows << " rows, time horizontal " << time_horizontal << ", per band " << per_band;
            }
    }
}

/// The map with each cell at the loudest of its block, blocks counted from row 0 and from column `first`.
SpectrogramData pooled_by_hand(const SpectrogramData& data, CellBlock block, std::size_t first) {
    SpectrogramData pooled = data;
    const std::size_t rows = data.rows();
    const std::size_t columns = data.columns();
    const auto block_of_column = [&](std::size_t j) {
        return j < first ? std::pair<std::size_t, std::size_t>{0, first}
                         : std::pair{first + (j - first) / block.columns * block.columns,
                                     std::min(first + ((j - first) / block.columns + 1) * block.columns, columns)};
    };
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < columns; ++j) {
            const auto [begin, end] = block_of_column(j);
            float loudest = 0.0F;
            for (std::size_t r = i / block.rows * block.rows; r < std::min((i / block.rows + 1) * block.rows, rows);
                 ++r)
                for (std::size_t c = begin; c < end; ++c)
                    loudest = std::max(loudest, data.map.row(r)[c]);
            pooled.map.values[i * columns + j] = loudest;
        }
    return pooled;
}

// A view that shows the whole map over fewer points than it has cells draws each block of cells that share a point at
// its loudest: a ridge a row thin keeps its level, which a display that samples rows would miss.
TEST(SpectrogramImage, CellsThatShareAPointShowTheirLoudest) {
    auto data = std::make_shared<SpectrogramData>(*flat_map(61, 29, 0.01F));
    std::uint32_t state = 777;
    for (float& value : data->map.values) {
        state = state * 1664525U + 1013904223U;
        value = state % 9 == 0 ? 0.0F : static_cast<float>(state >> 8) / 16777216.0F * 0.1F;
    }
    data->map.values[37 * 29 + 11] = 1.0F; // A crest of one cell.
    std::tie(data->row_peaks, data->peak) = row_peaks(data->map);
    for (const bool time_horizontal : {true, false})
        for (const CellBlock block : {CellBlock{1, 4}, CellBlock{3, 1}, CellBlock{2, 7}}) {
            // A view in which the 25 columns kept and the 61 rows take a little more than a point per block.
            const MapPoints view{25.0 / static_cast<double>(block.columns) + 0.5,
                                 61.0 / static_cast<double>(block.rows) + 0.5};
            const SpectrogramLook look{.min_db = -30.0,
                                       .max_db = 0.0,
                                       .time_horizontal = time_horizontal,
                                       .crop = {.manual = true, .start = 2.0, .end = 26.0},
                                       .view = view};
            const std::optional<SpectrogramImage> image = render_spectrogram_image(*data, look, not_cancelled);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixels, picture_by_formula(pooled_by_hand(*data, block, 2), look, 2, 26))
                << "blocks of " << block.columns << " × " << block.rows << ", time horizontal " << time_horizontal;
        }
}

TEST(SpectrogramImage, CellsSharePointsOnlyWhereTheViewHasFewerPointsThanCells) {
    struct Case {
        std::size_t cells;
        double map_span;
        double shown_span;
        double frame_points;
        std::size_t per_point;
    };
    const Case cases[] = {
        {4096, 3.0, 3.0, 600.0, 7},  // The whole map: 6.8 cells a point.
        {4096, 3.0, 0.3, 600.0, 1},  // Zoomed ten times: 0.7.
        {4096, 3.0, 6.0, 600.0, 14}, // Zoomed out.
        {512, 3.0, 3.0, 600.0, 1},   {4096, 0.0, 3.0, 600.0, 1},    {4096, 3.0, 0.0, 600.0, 1},
        {4096, 3.0, 3.0, 0.0, 1},    {4096, 3.0, 1e-300, 1e300, 1},
    };
    for (const Case& each : cases)
        EXPECT_EQ(cells_per_point(each.cells, map_points(each.map_span, each.shown_span, each.frame_points)),
                  each.per_point)
            << each.cells << " cells, " << each.shown_span << " of " << each.map_span << " over " << each.frame_points;
}

TEST(SpectrogramImage, SidesFollowTheRows) {
    EXPECT_EQ(spectrogram_image_side(4096), 8192U);
    EXPECT_EQ(spectrogram_image_side(8192), 8192U);
    EXPECT_EQ(spectrogram_image_side(64), 128U);
}

TEST(SpectrogramImage, AutomaticCropKeepsTwoColumnsAroundWhatIsHeard) {
    auto data = std::make_shared<SpectrogramData>(*flat_map(4, 40, 0.0F));
    for (std::size_t j = 10; j <= 20; ++j)
        data->map.values[1 * 40 + j] = 1.0F;
    data->row_peaks = {0.0F, 1.0F, 0.0F, 0.0F};
    data->peak = 1.0F;
    const std::optional<SpectrogramImage> image = render_spectrogram_image(*data, {}, not_cancelled);
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->frame.shown_time_start, 8.0);
    EXPECT_DOUBLE_EQ(image->frame.shown_time_end, 22.0);

    // A manual crop that is empty after rounding shows every column.
    const std::optional<SpectrogramImage> all =
        render_spectrogram_image(*data, {.crop = {.manual = true, .start = 5.2, .end = 4.9}}, not_cancelled);
    ASSERT_TRUE(all);
    EXPECT_DOUBLE_EQ(all->frame.shown_time_start, 0.0);
    EXPECT_DOUBLE_EQ(all->frame.shown_time_end, 39.0);
}

// A low resonance's constant-Q bands spread over the silence padded before the response and are heard there: the
// automatic crop keeps to the response, from its first sample to its last, whatever the time offset.
TEST(SpectrogramImage, AutomaticCropKeepsToTheResponse) {
    for (const TransformMode mode : {TransformMode::Cqt, TransformMode::Stft})
        for (const double offset_ms : {0.0, 150.0}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << ", offset " << offset_ms << " ms");
            SpectrogramInput input = input_for(resonator(15.0, 2.0, 0.5), mode);
            input.time_offset_ms = offset_ms;
            input.resolution = 256;
            const std::optional<SpectrogramData> data = compute_spectrogram(input, not_cancelled);
            ASSERT_TRUE(data);
            ASSERT_LT(data->time_start, -offset_ms - 50.0);
            EXPECT_DOUBLE_EQ(data->response_start, -offset_ms);
            EXPECT_DOUBLE_EQ(data->response_end, (0.5 * rate_hz - 1.0) / rate_hz * 1000.0 - offset_ms);
            const std::optional<SpectrogramImage> image =
                render_spectrogram_image(*data, {.min_db = -60.0}, not_cancelled);
            ASSERT_TRUE(image);
            const double column_ms = (data->time_end - data->time_start) / static_cast<double>(data->columns() - 1);
            EXPECT_GE(image->frame.shown_time_start, -offset_ms);
            EXPECT_LT(image->frame.shown_time_start, -offset_ms + column_ms);
            EXPECT_LE(image->frame.shown_time_end, data->response_end);
        }
}

TEST(SpectrogramImage, PerBandReferenceBringsEveryRowToItsOwnPeak) {
    auto data = std::make_shared<SpectrogramData>(*flat_map(2, 2, 1.0F));
    data->map.values = {0.01F, 0.001F, 1.0F, 0.5F};
    data->row_peaks = {0.01F, 1.0F};
    const std::optional<SpectrogramImage> image =
        render_spectrogram_image(*data, {.per_band_reference = true}, not_cancelled);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels[3 * 4], (Rgba{255, 0, 0})); // bottom-left: the quiet row's peak
}

TEST(SpectrogramImage, LevelsAreLogarithmsOfTheRatioToTheReferenceAndNaNWhereSilent) {
    auto data = std::make_shared<SpectrogramData>(*flat_map(2, 3, 1.0F));
    data->map.values = {0.5F, 0.0F, 0.05F, 0.0F, 0.0F, 0.0F};
    std::tie(data->row_peaks, data->peak) = row_peaks(data->map);
    data->peak = 2.0F;
    for (const bool per_band : {false, true}) {
        const std::optional<SpectrogramLevels> levels = spectrogram_levels(*data, per_band, not_cancelled);
        ASSERT_TRUE(levels);
        EXPECT_EQ(levels->per_band_reference, per_band);
        ASSERT_EQ(levels->log_ratios.size(), 6U);
        const float reference = per_band ? 0.5F : 2.0F;
        EXPECT_FLOAT_EQ(levels->log_ratios[0], std::log10(0.5F / reference));
        EXPECT_FLOAT_EQ(levels->log_ratios[2], std::log10(0.05F / reference));
        // A silent cell, and the cells of a row whose own peak is 0.
        for (const std::size_t silent : {1U, 3U, 4U, 5U})
            EXPECT_TRUE(std::isnan(levels->log_ratios[silent])) << silent;
    }
    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(spectrogram_levels(*data, false, cancelled));
}

TEST(SpectrogramSmoothing, AveragesRowsWithinTheWidth) {
    const SharedSpectrogram data = flat_map(2, 3, 1.0F);
    EXPECT_EQ(*smooth_spectrogram(data, 0.0, not_cancelled), data);
    const SharedSpectrogram copy = *smooth_spectrogram(data, 1.0, not_cancelled);
    EXPECT_NE(copy, data);
    EXPECT_EQ(copy->map.values, data->map.values);

    // 31 rows over 3 decades (9.97 octaves): 1/3 octave either side is one row.
    auto ramp = std::make_shared<SpectrogramData>(*flat_map(31, 1, 0.0F));
    for (std::size_t i = 0; i < 31; ++i)
        ramp->map.values[i] = static_cast<float>(i == 15 ? 3.0 : 0.0);
    const SharedSpectrogram smoothed = *smooth_spectrogram(ramp, 1.0 / 3.0, not_cancelled);
    EXPECT_FLOAT_EQ(smoothed->map.values[14], 1.0F);
    EXPECT_FLOAT_EQ(smoothed->map.values[15], 1.0F);
    EXPECT_FLOAT_EQ(smoothed->map.values[16], 1.0F);
    EXPECT_FLOAT_EQ(smoothed->map.values[13], 0.0F);
    EXPECT_FLOAT_EQ(smoothed->peak, 1.0F);
}

} // namespace
} // namespace korvel::engine
