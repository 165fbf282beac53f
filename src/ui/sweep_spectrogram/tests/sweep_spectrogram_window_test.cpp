#include "base/format.h"
#include "engine/analysis/level_colour.h"
#include "engine/tests/support/loudspeakers.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "gui/tests/support/driver.h"
#include "ui/sweep_spectrogram/sweep_spectrogram_plot.h"
#include "ui/sweep_spectrogram/sweep_spectrogram_window.h"
#include "ui/sweep_spectrogram/tests/support/swept_loudspeaker.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace korvel::ui {
namespace {

using capture::SweepSpectrogramResult;
using testing::IsEmpty;

/// Patient enough for the thread sanitizer.
bool computed(TestWindow& korvel) {
    return korvel.run_until([&] { return !korvel.app.analysis_windows.sweep_spectrogram.job_running(); }, 240);
}

TEST(SweepSpectrogramWindow, ShowsTheRebuiltSweepOfTheChosenDriverAndKeepsItWhileTheNextIsComputed) {
    TestWindow korvel({.size = {1000, 700}});
    korvel.open(fixtures::two_way_with_a_swept_woofer());
    korvel.menu({"View", "Sweep Spectrogram"});
    korvel.use_window_titled("Sweep Spectrogram");
    app::SweepSpectrogramWindow& window = korvel.app.analysis_windows.sweep_spectrogram;
    EXPECT_TRUE(window.job_running());
    ASSERT_TRUE(computed(korvel));
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Sweep 20.0 Hz - 20000 Hz, 1.0 s, 48000 Hz."));
    EXPECT_EQ(window.results_received, 1U);
    const std::shared_ptr<const void> picture = window.texture;
    ASSERT_TRUE(picture);

    // A new bottom of the scale paints the picture again, and computes nothing.
    korvel.enter("Min dB", "-60");
    korvel.frame();
    EXPECT_FALSE(window.job_running());
    EXPECT_NE(window.texture, picture);
    EXPECT_EQ(window.texture_min_db, -60.0);
    korvel.toggle("Harmonic guides");
    korvel.frame();
    EXPECT_TRUE(window.show_harmonic_guides);
    EXPECT_THAT(korvel.clipped_labels_in_both_languages(), IsEmpty());

    // The second driver was not swept; the first's sweep comes back without being computed again.
    korvel.choose("Driver:", "Driver 2");
    korvel.frame();
    EXPECT_TRUE(korvel.shows("This measurement has no sweep with its harmonics."));
    korvel.choose("Driver:", "Driver 1");
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Sweep 20.0 Hz"));
    EXPECT_FALSE(window.job_running());

    // A new response starts a job, and the last picture stays up meanwhile.
    capture::fixtures::DistortedCapture again = capture::fixtures::distorted_capture(1.0);
    korvel.app.project.speakers[0].measurements[0].raw_spk_ir = again.raw_ir;
    korvel.frame();
    EXPECT_TRUE(window.job_running());
    EXPECT_TRUE(korvel.shows("Sweep 20.0 Hz"));
    korvel.close_window();
    korvel.frame();
    EXPECT_FALSE(window.open);
    EXPECT_FALSE(window.job_running());
    EXPECT_FALSE(window.outcome);
}

TEST(SweepSpectrogramWindow, AnAngleThatTheDriverLacksShowsTheAxisUnderTheTitleOfTheAngle) {
    TestWindow korvel;
    korvel.open(fixtures::two_way_with_a_swept_woofer());
    korvel.app.settings.display_horizontal_angle = 35;
    korvel.app.analysis_windows.sweep_spectrogram.open = true;
    korvel.frame();
    korvel.use_window_titled("Sweep Spectrogram — 35°H 0°V");
    EXPECT_TRUE(korvel.has("Sweep Spectrogram"));
    EXPECT_TRUE(korvel.app.analysis_windows.sweep_spectrogram.job_running());
    korvel.open(engine::fixtures::two_way());
    EXPECT_FALSE(korvel.app.analysis_windows.sweep_spectrogram.open);
    EXPECT_FALSE(korvel.app.analysis_windows.sweep_spectrogram.job_running());
}

SweepSpectrogramResult small_map() {
    SweepSpectrogramResult map;
    map.frequencies = {100.0, 1000.0, 10000.0};
    map.rows.rows = 3;
    map.rows.columns = 2;
    map.rows.values = {-90.0F, -3.25F, -10.0F, 0.0F, -40.0F, -120.0F};
    map.columns = 2;
    map.time_start = -0.1;
    map.time_step = 0.5;
    map.sweep_start_hz = 20.0;
    map.sweep_end_hz = 20000.0;
    map.sweep_duration_s = 5.0;
    map.sample_rate = 48000.0;
    return map;
}

TEST(SweepSpectrogramWindow, TheReadOutNamesTimeFrequencyAndTheLevelOnTheMap) {
    const SweepSpectrogramResult map = small_map();
    struct Case {
        std::string_view name;
        gui::PlotPoint point;
        std::string_view text;
    };
    const Case cases[] = {
        {"", {0.4, 2.0}, "0.400 s | 100 Hz | -3.2 dB"},
        {"H2", {-0.1, 3.0}, "H2: -0.100 s | 1000 Hz | -10.0 dB"},
        {"", {0.4, 4.0}, "0.400 s | 10000 Hz | < -80 dB"},
        {"", {-0.5, 3.0}, "-0.500 s | 1000 Hz"},
        {"", {0.4, 4.5}, "0.400 s | 31623 Hz"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(sweep_spectrogram_hover_text(map, -80.0, each.name, each.point), each.text);
}

TEST(SweepSpectrogramWindow, HarmonicGuidesFollowTheSweepWithinTheAnalysedFrequencies) {
    SweepSpectrogramResult map = small_map();
    map.frequencies = {20.0, 22800.0};
    const std::vector<gui::PlotPoint> h1 = harmonic_guide_points(map, 1);
    ASSERT_EQ(h1.size(), 401U);
    EXPECT_DOUBLE_EQ(h1.back().x, 5.0);
    EXPECT_NEAR(h1.back().y, std::log10(20000.0), 1e-12);
    const std::vector<gui::PlotPoint> h5 = harmonic_guide_points(map, 5);
    EXPECT_NEAR(h5.front().y, std::log10(100.0), 1e-12);
    EXPECT_LT(h5.back().x, 5.0);
    EXPECT_LE(std::pow(10.0, h5.back().y), 22800.0);
    map.frequencies = {20.0, 90.0};
    EXPECT_THAT(harmonic_guide_points(map, 5), IsEmpty());
}

TEST(SweepSpectrogramWindow, ThePictureHasTheHighestFrequencyOnTop) {
    const SweepSpectrogramResult map = small_map();
    const gui::Image image = sweep_spectrogram_image(map, -80.0);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 3);
    // Top left: 10 kHz at -40 dB, half-way up a range of 80 dB (green); bottom right: 100 Hz near 0 dB (red).
    EXPECT_EQ(image.pixels[0], gui::Color::rgb(0, 255, 0));
    EXPECT_EQ(image.pixels[5].r, 255);
    // Below the range, the coldest colour.
    EXPECT_EQ(image.pixels[1], gui::Color::rgb(0, 0, 255));

    // A plot of one point for the whole map: every pixel takes its crest, 1 kHz at 0 dB in the middle line.
    EXPECT_EQ(cells_per_point(map, whole_map_view(map, 1.0F, 1.5F)), (CellBlock{2, 2}));
    const gui::Image pooled = sweep_spectrogram_image(map, -80.0, {2, 3});
    for (const gui::Color pixel : pooled.pixels)
        EXPECT_EQ(pixel, image.pixels[3]);
    // Blocks of two rows: the top line alone takes the crest of 10 kHz, -40 dB.
    const gui::Image pairs = sweep_spectrogram_image(map, -80.0, {2, 2});
    EXPECT_EQ(pairs.pixels[0], image.pixels[0]);
    EXPECT_EQ(pairs.pixels[5], image.pixels[3]);
}

/// A map of many cells with one thin ridge: a single row at -14 dB over the whole sweep, far below the scale elsewhere.
struct SweepSpectrogramRidge : testing::Test {
    static constexpr std::size_t rows = 1200;
    static constexpr std::size_t columns = 2000;
    static constexpr std::size_t ridge_row = 1000; // 6.3 kHz
    static constexpr double min_db = -80.0;

    SweepSpectrogramResult map = [] {
        SweepSpectrogramResult map = small_map();
        map.frequencies.clear();
        for (std::size_t row = 0; row < rows; ++row)
            map.frequencies.push_back(20.0 * std::pow(1000.0, static_cast<double>(row) / (rows - 1)));
        map.rows.rows = rows;
        map.rows.columns = map.columns = columns;
        map.rows.values.assign(rows * columns, -100.0F);
        std::fill_n(map.rows.values.begin() + static_cast<std::ptrdiff_t>(ridge_row * columns), columns, -14.0F);
        map.time_start = 0.0;
        map.time_step = 0.0005;
        return map;
    }();
    std::shared_ptr<const void> texture;
    double texture_min_db = 0.0;
    std::optional<gui::PlotBounds> zoom;
    gui::PlotTransform view;
    gui::Driver user{[this](gui::Ui& ui) {
                         gui::themed_central_panel(ui, [&] {
                             const gui::Id id = gui::Id(sweep_spectrogram_plot_id).at(0);
                             if (gui::PlotMemory* memory = gui::plot_memory(ui, id); memory && zoom) {
                                 memory->transform = {memory->transform.frame(), *zoom};
                                 memory->auto_x = memory->auto_y = false;
                             }
                             show_sweep_spectrogram_map(ui, map, texture, texture_min_db,
                                                        {.min_db = min_db, .width = 600, .height = 400});
                             view = gui::plot_memory(ui, id)->transform;
                         });
                     },
                     {.size = {800, 600}}};

    /// The level whose colour, among those of the colour bar's scale, is nearest to the pixel's.
    static double level_of(gui::Color pixel) {
        double nearest_db = min_db, nearest = std::numeric_limits<double>::infinity();
        for (double level = min_db; level <= 0.0; level += 0.1) {
            const engine::Rgba colour = engine::level_colour((level - min_db) / -min_db);
            const double distance = std::hypot(colour.r - pixel.r, colour.g - pixel.g, colour.b - pixel.b);
            if (distance < nearest)
                nearest = distance, nearest_db = level;
        }
        return nearest_db;
    }

    /// The level that the read-out gives at a point of the window, the bottom of the scale below it.
    double read_out_db(gui::Vec2 position) const {
        const std::string text = sweep_spectrogram_hover_text(map, min_db, "", view.to_plot(position));
        const std::size_t last = text.rfind(" | ");
        const std::string level = text.substr(last + 3);
        return level.starts_with("<") ? min_db : std::stod(level);
    }
};

TEST_F(SweepSpectrogramRidge, IsDrawnAtItsLevelAndNoWiderThanItsCellsAtAnyZoom) {
    // One line of the colour bar's hundred over the scale.
    const double bar_step_db = -min_db / 99.0;
    const double ridge = std::log10(map.frequencies[ridge_row]);
    const gui::PlotBounds zooms[] = {
        {{0.0, 1.0}, {std::log10(20.0), std::log10(20000.0)}}, // the whole map
        {{0.2, 0.4}, {ridge - 0.1, ridge + 0.1}},              // 5 times across, 15 times up
    };
    for (const gui::PlotBounds& bounds : zooms) {
        zoom = bounds;
        user.frame();
        user.frame();
        user.frame();
        const gui::Image picture = user.render();
        const gui::Rect frame = view.frame();
        const auto pixel_at = [&](float x, float y) {
            return picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                  static_cast<std::size_t>(x)];
        };
        for (const float across : {0.31F, 0.47F, 0.64F, 0.83F}) {
            const float x = std::round(frame.left() + across * frame.width()) + 0.5F;
            const auto ridge_y = static_cast<float>(view.screen_y(ridge));
            const std::string where = sformat("view of {:.2} decades, {} across", bounds.y.span(), across);
            // A ridge thinner than a point lights the line of points that it crosses or one beside it.
            const double ridge_db = read_out_db({x, ridge_y});
            EXPECT_NEAR(ridge_db, -14.0, 0.05) << where;
            double nearest_db = std::numeric_limits<double>::infinity();
            for (const float line : {-1.0F, 0.0F, 1.0F}) {
                const double drawn_db = level_of(pixel_at(x, ridge_y + line));
                if (std::abs(drawn_db - ridge_db) < std::abs(nearest_db - ridge_db))
                    nearest_db = drawn_db;
            }
            EXPECT_NEAR(nearest_db, ridge_db, bar_step_db) << where;
            // Away from it the map is drawn at what the read-out gives there: below the scale.
            for (const float offset : {-11.0F, -7.0F, 7.0F, 11.0F}) {
                const gui::Vec2 at{x, std::floor(ridge_y + offset) + 0.5F};
                EXPECT_NEAR(level_of(pixel_at(at.x, at.y)), read_out_db(at), bar_step_db)
                    << where << ", " << offset << " points down";
            }
        }
    }
}

} // namespace
} // namespace korvel::ui
