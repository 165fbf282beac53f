#include "base/tests/support/abandoned_jobs.h"
#include "engine/analysis/spectrogram_jobs.h"
#include "engine/analysis/tests/support/spectrogram_picture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace korvel::engine {
namespace {

using project::SpectrogramSettings;
using project::TransformMode;

/// A short decaying response whose start, middle and end are all 0, as a time-windowed one has.
Samples response(double gain) {
    std::vector<double> samples(2400, 0.0);
    for (std::size_t n = 10; n < 400; ++n)
        samples[n] = gain * std::exp(-static_cast<double>(n) / 50.0) * std::sin(0.3 * static_cast<double>(n));
    return samples;
}

/// A canvas of plain memory that nobody shows.
PictureMaker no_picture() {
    return [](std::size_t side) {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(side * side * 4);
        return PictureCanvas{pixels, *pixels};
    };
}

struct SpectrogramJobsTest : testing::Test {
    SpectrogramJobs jobs;
    SpectrogramSettings live;
    SpectrogramSource source{.response = response(1.0), .rate_hz = 48000.0, .resolution = 2048};

    /// Gives the inputs to the jobs; true when a job started.
    bool update() {
        jobs.update(source, live, no_picture(), {});
        return jobs.job_running();
    }

    /// Takes a finished job in as the window does: what its result found lands in the settings.
    bool poll() {
        if (!jobs.poll())
            return false;
        if (jobs.result())
            live = with_found_ranges(std::move(live), found_ranges(*jobs.result()));
        return true;
    }

    void finish() {
        while (!poll())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    /// Runs the job that the current inputs call for to its end; false when none started.
    bool run() {
        if (!update())
            return false;
        finish();
        return true;
    }

    /// The picture on show is the one that the smoothed map on show gives afresh with the current settings.
    void expect_picture_drawn_afresh() const {
        ASSERT_TRUE(jobs.result());
        const SpectrogramResult& shown = *jobs.result();
        const std::atomic<bool> go{false};
        const std::optional<SpectrogramImage> expected =
            render_spectrogram_image(*shown.smoothed, spectrogram_look(live), go);
        ASSERT_TRUE(expected);
        EXPECT_EQ(shown.frame.shown_time_start, expected->frame.shown_time_start);
        EXPECT_EQ(shown.frame.shown_time_end, expected->frame.shown_time_end);
        const auto* pixels = static_cast<const std::vector<std::uint8_t>*>(shown.picture.get());
        ASSERT_EQ(pixels->size(), expected->pixels.size() * sizeof(Rgba));
        EXPECT_EQ(std::memcmp(pixels->data(), expected->pixels.data(), pixels->size()), 0);
    }
};

TEST_F(SpectrogramJobsTest, ComputesOnceAndAgainOnlyWhenTheResponseChanges) {
    ASSERT_TRUE(run());
    ASSERT_TRUE(jobs.result());
    const SharedSpectrogram first = jobs.result()->data;
    EXPECT_FALSE(run());

    // The same samples in another buffer start nothing.
    source.response = response(1.0);
    EXPECT_FALSE(run());

    // A change of gain leaves length and the first, middle and last samples alone, and is seen all the same.
    source.response = response(0.5);
    ASSERT_TRUE(run());
    EXPECT_NE(jobs.result()->data, first);
}

TEST_F(SpectrogramJobsTest, ANewColourRangeKeepsTheSmoothedMapAndANewWidthSmoothsAgain) {
    live.spec_smooth_idx = 3;
    ASSERT_TRUE(run());
    const SharedSpectrogram smoothed = jobs.result()->smoothed;
    ASSERT_NE(smoothed, jobs.result()->data);
    live.display_min_db = -50.0;
    ASSERT_TRUE(run());
    EXPECT_EQ(jobs.result()->smoothed, smoothed);
    live.spec_smooth_idx = 4;
    ASSERT_TRUE(run());
    EXPECT_NE(jobs.result()->smoothed, smoothed);
    EXPECT_GT(jobs.result()->smoothing_oct, 0.0);
}

TEST_F(SpectrogramJobsTest, ANewColourRangeKeepsTheLevelsAndANewReferenceOrWidthMakesThemAgain) {
    ASSERT_TRUE(run());
    const SharedLevels levels = jobs.result()->levels;
    ASSERT_TRUE(levels);
    live.display_min_db = -50.0;
    ASSERT_TRUE(run());
    EXPECT_EQ(jobs.result()->levels, levels);
    expect_picture_drawn_afresh();

    live.normalize_per_band = true;
    ASSERT_TRUE(run());
    const SharedLevels per_band = jobs.result()->levels;
    EXPECT_NE(per_band, levels);
    EXPECT_TRUE(per_band->per_band_reference);
    live.display_max_db = -2.0;
    ASSERT_TRUE(run());
    EXPECT_EQ(jobs.result()->levels, per_band);
    expect_picture_drawn_afresh();

    live.spec_smooth_idx = 3;
    ASSERT_TRUE(run());
    EXPECT_NE(jobs.result()->levels, per_band);
    expect_picture_drawn_afresh();
}

TEST_F(SpectrogramJobsTest, LevelChangesWithinTheToleranceRenderNothing) {
    ASSERT_TRUE(run());
    live.display_max_db = 0.03;
    EXPECT_FALSE(run());
    live.display_max_db = 0.1;
    ASSERT_TRUE(update());
    const SharedSpectrogram data = jobs.result()->data;
    finish();
    EXPECT_EQ(jobs.result()->data, data); // the transform is not computed again
}

TEST_F(SpectrogramJobsTest, WindowShapeCountsOnlyForTheFourierTransform) {
    ASSERT_TRUE(run());
    live.window_type = project::WindowType::Hann;
    EXPECT_FALSE(run());
    live.transform_mode = TransformMode::Stft;
    ASSERT_TRUE(run());
    live.window_type = project::WindowType::Hamming;
    const SharedSpectrogram data = jobs.result()->data;
    ASSERT_TRUE(update());
    finish();
    EXPECT_NE(jobs.result()->data, data); // the transform is computed again
}

TEST_F(SpectrogramJobsTest, AutomaticCropIsWrittenBackAndARefusalIsReported) {
    ASSERT_TRUE(run());
    EXPECT_LT(live.crop_cqt_start_ms, live.crop_cqt_end_ms);
    EXPECT_EQ(live.crop_cqt_end_ms, jobs.result()->frame.shown_time_end);

    live.transform_mode = TransformMode::Stft;
    live.stft_preset_idx = 9; // 32768 samples: longer than half of what there is
    ASSERT_TRUE(run());
    EXPECT_TRUE(jobs.compute_failed());
    EXPECT_FALSE(jobs.result());
}

TEST_F(SpectrogramJobsTest, AResultWritesTheCropOfItsOwnTransform) {
    ASSERT_TRUE(update());
    // The transform changes while the map of the last one is still being made.
    live.transform_mode = TransformMode::Stft;
    ASSERT_TRUE(live.crop_stft_auto);
    live.crop_stft_start_ms = -1.0;
    live.crop_stft_end_ms = 123.0;
    finish();
    ASSERT_TRUE(jobs.result());
    EXPECT_EQ(jobs.result()->data->mode, TransformMode::Cqt);
    EXPECT_EQ(live.crop_cqt_end_ms, jobs.result()->frame.shown_time_end);
    EXPECT_EQ(live.crop_stft_start_ms, -1.0);
    EXPECT_EQ(live.crop_stft_end_ms, 123.0);
}

TEST_F(SpectrogramJobsTest, RequestsDuringAJobAreNotLost) {
    ASSERT_TRUE(update());
    jobs.ask({.render = true}); // cancels the computation, which must come again
    EXPECT_FALSE(jobs.job_running());
    ASSERT_TRUE(update());
    finish();
    ASSERT_TRUE(jobs.result()); // only a computation makes a first map

    live.display_min_db = -60.0;
    const SharedSpectrogram data = jobs.result()->data;
    ASSERT_TRUE(update());
    jobs.ask({.compute = true}); // cancels the rendering, which must come again too
    ASSERT_TRUE(update());
    finish();
    EXPECT_NE(jobs.result()->data, data);
    EXPECT_FALSE(run());
}

TEST_F(SpectrogramJobsTest, ADraggedColourRangeEndsOnThePictureOfItsLastValue) {
    ASSERT_TRUE(run());
    // As the window does each frame: the jobs first, then the control, whose new value cancels the job just started.
    for (int step = 0; step < 40; ++step) {
        poll();
        jobs.update(source, live, no_picture(), {});
        live.display_min_db = -20.0 - 1.5 * (step % 17);
        jobs.ask({.render = true});
        if (step % 5 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(3)); // now and then a job gets further
    }
    live.display_min_db = -43.25;
    jobs.ask({.render = true});
    while (run()) {
    }
    expect_picture_drawn_afresh();
}

TEST_F(SpectrogramJobsTest, ARenderingCancelledBeforeItsPictureAsksForNoCanvas) {
    ASSERT_TRUE(run());
    auto made = std::make_shared<std::atomic<int>>(0);
    const PictureMaker counted = [made, plain = no_picture()](std::size_t side) {
        ++*made;
        return plain(side);
    };
    constexpr int cancelled = 100;
    for (int step = 0; step < cancelled; ++step) {
        live.display_min_db = -20.0 - step % 2;
        jobs.update(source, live, counted, {});
        ASSERT_TRUE(jobs.job_running());
        jobs.ask({.render = true});
    }
    join_abandoned_jobs();
    // Each job is cancelled right after it starts; only one that overtakes that may still make a canvas.
    EXPECT_LT(made->load(), cancelled / 4);
}

} // namespace
} // namespace korvel::engine
