#include "base/format.h"
#include "base/tests/support/wait_limit.h"
#include "engine/analysis/tests/support/spectrogram_picture.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/spectrogram/spectrogram_plot.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <cstring>
#include <thread>

namespace korvel::ui {
namespace {

using project::TransformMode;
using testing::IsEmpty;
using testing::StartsWith;

constexpr std::string_view title = "Spectrogram — Predicted Sum";

/// A map of the two-way takes its worker well under a second, but many times that under the thread sanitizer.
bool picture_shown(TestWindow& korvel) {
    constexpr double patient_s = 240;
    return korvel.run_until(
        [&] {
            const app::SpectrogramWindow& window = korvel.app.analysis_windows.spectrogram;
            return !window.jobs.job_running() && window.jobs.result().has_value();
        },
        patient_s);
}

TEST(SpectrogramWindow, OpensFromTheViewMenuAndTheKeyAndShowsEachTransform) {
    TestWindow korvel({.size = {1200, 900}});
    korvel.open(engine::fixtures::two_way());
    korvel.menu({"View", "Spectrogram (W)"});
    korvel.use_window_titled(title);
    ASSERT_TRUE(picture_shown(korvel));
    korvel.resize({640, 480});
    for (const auto& [mode, label] : {std::pair{TransformMode::Stft, "STFT (Fourier)"},
                                      {TransformMode::Csd, "CSD"},
                                      {TransformMode::BurstDecay, "Burst Decay"},
                                      {TransformMode::Cqt, "CQT (Morlet)"}}) {
        korvel.click(label);
        EXPECT_EQ(korvel.app.analysis.spectrogram.transform_mode, mode);
        ASSERT_TRUE(picture_shown(korvel)) << label;
        EXPECT_FALSE(korvel.app.analysis_windows.spectrogram.jobs.compute_failed()) << label;
        for (const Language language : {Language::English, Language::French}) {
            set_language(language);
            korvel.frame();
            EXPECT_THAT(korvel.clipped_labels(), IsEmpty()) << label;
        }
        set_language(Language::English);
    }
    korvel.click("3D");
    korvel.frame();
    EXPECT_TRUE(korvel.has("Surface + slices"));
    EXPECT_FALSE(korvel.app.analysis_windows.spectrogram.jobs.job_running()); // a redraw only

    korvel.use_window(gui::main_window);
    korvel.key(gui::Key::W);
    korvel.frame();
    EXPECT_FALSE(korvel.app.analysis_windows.spectrogram.open);
    korvel.key(gui::Key::W);
    korvel.frame();
    EXPECT_TRUE(korvel.app.analysis_windows.spectrogram.open);
}

/// What the cross-hair of a plot of the window in use reads at a place of its area.
std::string read_at(TestWindow& korvel, const gui::Rect& area, gui::Anchor place) {
    korvel.move_to(area.at(place));
    korvel.frame();
    const std::vector<gui::Widget> widgets = korvel.widgets();
    const auto readout = std::ranges::find(widgets, gui::Id("plot_readout"), &gui::Widget::id);
    return readout == widgets.end() ? "" : readout->label;
}

TEST(SpectrogramWindow, TheWheelZoomsTheMapAboutThePointerAndLeavesTheColourScaleStill) {
    TestWindow korvel({.size = {1200, 900}});
    korvel.open(engine::fixtures::two_way());
    korvel.menu({"View", "Spectrogram (W)"});
    korvel.use_window_titled(title);
    ASSERT_TRUE(picture_shown(korvel));
    const std::vector<gui::Widget> widgets = korvel.widgets();
    const auto map = std::ranges::find_if(widgets, [](const gui::Widget& widget) {
        return widget.label == "Frequency [Hz]" && widget.value == "Time [ms]";
    });
    const auto bar = std::ranges::find(widgets, gui::Id("spectrogram_colorbar"), &gui::Widget::id);
    ASSERT_NE(map, widgets.end());
    ASSERT_NE(bar, widgets.end());
    constexpr gui::Anchor pointer{0.7f, 0.6f};
    constexpr gui::Anchor elsewhere{0.2f, 0.3f};
    const std::string whole = read_at(korvel, map->rect, elsewhere);
    const std::string under_pointer = read_at(korvel, map->rect, pointer);
    const std::string scale = read_at(korvel, bar->rect, {0.5f, 0.3f});
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(scale.empty());

    const std::pair<gui::Vec2, gui::Modifiers> turns[] = {
        {{0, 2}, {}}, {{0, -1}, {}}, {{0, 2}, {.ctrl = true}}, {{1, 0}, {}}};
    for (const auto& [notches, held] : turns) {
        SCOPED_TRACE(sformat("{} {} notches, Ctrl {}", notches.x, notches.y, held.ctrl));
        korvel.move_to(bar->rect.at({0.5f, 0.3f}));
        korvel.hold(held);
        korvel.wheel(notches);
        korvel.hold({});
        EXPECT_EQ(read_at(korvel, bar->rect, {0.5f, 0.3f}), scale);
        EXPECT_EQ(read_at(korvel, map->rect, elsewhere), whole);

        korvel.move_to(map->rect.at(pointer));
        // Zooming out goes no farther than the whole map: it starts from a map zoomed in.
        if (notches.y < 0)
            korvel.wheel({0, 2});
        korvel.hold(held);
        korvel.wheel(notches);
        korvel.hold({});
        EXPECT_NE(read_at(korvel, map->rect, elsewhere), whole);
        if (notches.x == 0) { // What the pointer points at stays under it.
            EXPECT_EQ(read_at(korvel, map->rect, pointer), under_pointer);
        }
        korvel.double_click_at(map->rect.at(pointer));
        EXPECT_EQ(read_at(korvel, map->rect, elsewhere), whole);
    }
}

TEST(SpectrogramWindow, ClosingInMidJobAndAnotherProjectLeaveNothingBehind) {
    TestWindow korvel;
    korvel.open(engine::fixtures::two_way());
    korvel.app.analysis_windows.spectrogram.open = true;
    korvel.frame();
    EXPECT_TRUE(korvel.app.analysis_windows.spectrogram.jobs.job_running());
    korvel.app.analysis_windows.spectrogram.open = false;
    korvel.frame();
    // The job ends on its own and waits for the window to be shown again.
    korvel.app.analysis_windows.spectrogram.open = true;
    ASSERT_TRUE(picture_shown(korvel));

    korvel.open(engine::fixtures::two_way());
    EXPECT_FALSE(korvel.app.analysis_windows.spectrogram.open);
    EXPECT_FALSE(korvel.app.analysis_windows.spectrogram.jobs.result());
}

/// Builds the frames that the window asks for, and only those, as the desktop does, until nothing more is asked.
bool run_as_asked(TestWindow& korvel) {
    for (const testing_support::WaitLimit limit(std::chrono::seconds(240)); !limit.passed();) {
        korvel.advance(0.02);
        if (!korvel.next_frame_in() && !korvel.app.analysis_windows.spectrogram.jobs.job_running())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SpectrogramWindow, AMapThatEndsWhenNoFrameIsDueIsShownWithoutInput) {
    TestWindow korvel({.size = {1200, 900}});
    korvel.open(engine::fixtures::two_way());
    korvel.app.analysis_windows.spectrogram.open = true;
    korvel.frame();
    ASSERT_TRUE(korvel.app.analysis_windows.spectrogram.jobs.job_running());
    // Past every deadline, such as the save of the settings, long before the map is done: only its end asks for the
    // frame that shows it.
    korvel.advance(5);
    ASSERT_TRUE(run_as_asked(korvel));
    EXPECT_TRUE(korvel.app.analysis_windows.spectrogram.jobs.result().has_value());
    EXPECT_FALSE(korvel.shows("Computing spectrogram"));
}

TEST(SpectrogramWindow, AColourRangeDraggedForLongEndsOnThePictureOfItsLastValue) {
    TestWindow korvel({.size = {1200, 900}});
    korvel.open(engine::fixtures::two_way());
    korvel.app.settings.spectrogram_resolution = 2048; // the smallest map: each step of the drag starts a job
    korvel.menu({"View", "Spectrogram (W)"});
    korvel.use_window_titled(title);
    ASSERT_TRUE(picture_shown(korvel));
    const project::SpectrogramSettings& live = korvel.app.analysis.spectrogram;
    const gui::Widget bottom = korvel.control("Colormap:");
    korvel.move_to(bottom.rect.center());
    korvel.press();
    for (int step = 0; step < 60; ++step) {
        korvel.move_to(bottom.rect.center() + gui::Vec2{float(20 - std::abs(step % 80 - 40)), 0});
        korvel.frame();
    }
    korvel.release();
    const gui::Vec2 aside = korvel.find(title).rect.center();
    korvel.move_to(aside);
    ASSERT_TRUE(run_as_asked(korvel));
    const double last_db = live.display_min_db;
    ASSERT_NE(last_db, -30.0);

    // The picture on show is that of the map at the last value.
    const engine::SpectrogramResult& shown = korvel.app.analysis_windows.spectrogram.jobs.result().value();
    const std::atomic<bool> go{false};
    const std::optional<engine::SpectrogramImage> expected = engine::render_spectrogram_image(
        *shown.smoothed, engine::spectrogram_look(live, korvel.app.analysis_windows.spectrogram.view_points), go);
    ASSERT_TRUE(expected);
    const auto texture = std::static_pointer_cast<const gui::Image>(shown.picture);
    ASSERT_EQ(texture->pixels.size(), expected->pixels.size());
    EXPECT_EQ(
        std::memcmp(texture->pixels.data(), expected->pixels.data(), expected->pixels.size() * sizeof(engine::Rgba)),
        0);
    EXPECT_EQ(shown.frame.shown_time_start, expected->frame.shown_time_start);
    EXPECT_EQ(shown.frame.shown_time_end, expected->frame.shown_time_end);
    const gui::Image dragged = korvel.render();

    // And the window is the one that computes it from scratch.
    korvel.use_window(gui::main_window);
    korvel.key(gui::Key::W);
    korvel.app.analysis_windows.spectrogram.jobs.reset();
    korvel.key(gui::Key::W);
    korvel.use_window_titled(title);
    korvel.move_to(aside);
    ASSERT_TRUE(picture_shown(korvel));
    ASSERT_EQ(live.display_min_db, last_db);
    EXPECT_TRUE(korvel.render().pixels == dragged.pixels);
}

/// A crop typed by hand stays on show when the transform changes to one whose crop is automatic. Each transform then
/// keeps its own: what is being typed into one transform's crop when another transform is chosen stays with the
/// first, and the crop typed by hand for the other is not replaced by it.
TEST(SpectrogramWindow, ACropTypedByHandStaysWithItsTransform) {
    TestWindow korvel({.size = {1200, 900}});
    korvel.open(engine::fixtures::two_way());
    korvel.menu({"View", "Spectrogram (W)"});
    korvel.use_window_titled(title);
    const project::SpectrogramSettings& live = korvel.app.analysis.spectrogram;
    korvel.click("CQT (Morlet)");
    ASSERT_TRUE(picture_shown(korvel));
    korvel.enter("Crop:", "2");
    ASSERT_EQ(live.crop_cqt_start_ms, 2.0);
    ASSERT_FALSE(live.crop_cqt_auto);
    const double typed_end_ms = live.crop_cqt_end_ms;

    ASSERT_TRUE(live.crop_stft_auto);
    korvel.click("STFT (Fourier)");
    ASSERT_TRUE(picture_shown(korvel));
    EXPECT_EQ(live.crop_stft_start_ms, 2.0) << "the crop typed for the last transform";
    EXPECT_EQ(live.crop_stft_end_ms, typed_end_ms);
    EXPECT_FALSE(live.crop_stft_auto);
    // The map of the new transform comes to show that crop, on its own grid of columns, not its automatic one.
    const auto cropped = [&](const engine::SpectrogramResult& shown, bool manual) {
        engine::SpectrogramLook look = engine::spectrogram_look(live);
        look.crop.manual = manual;
        const engine::SpectrogramFrame frame = engine::spectrogram_layout(*shown.data, look).frame;
        return std::pair{frame.shown_time_start, frame.shown_time_end};
    };
    const auto& jobs = korvel.app.analysis_windows.spectrogram.jobs;
    ASSERT_TRUE(korvel.run_until(
        [&] {
            const std::optional<engine::SpectrogramResult>& shown = jobs.result();
            return shown && shown->data->mode == project::TransformMode::Stft &&
                   std::pair{shown->frame.shown_time_start, shown->frame.shown_time_end} == cropped(*shown, true);
        },
        240));
    EXPECT_NE(cropped(*jobs.result(), true), cropped(*jobs.result(), false));
    korvel.click(korvel.control("Crop:"));
    korvel.key(gui::Key::A, gui::Modifiers{.ctrl = true});
    korvel.type("3");
    korvel.click("CQT (Morlet)");
    ASSERT_TRUE(picture_shown(korvel));
    EXPECT_EQ(live.crop_cqt_start_ms, 2.0) << "the crop typed by hand for this transform";
    EXPECT_FALSE(live.crop_cqt_auto);
    EXPECT_EQ(live.crop_stft_start_ms, 3.0) << "what was typed for the other";
    EXPECT_FALSE(live.crop_stft_auto);
}

TEST(SpectrogramWindow, HoverTextNamesTimeFrequencyAndLevel) {
    engine::SpectrogramResult result;
    auto data = std::make_shared<engine::SpectrogramData>();
    data->map.rows = 2;
    data->map.columns = 2;
    data->map.values = {0.0F, 0.0F, 0.0F, 0.0F};
    data->row_peaks = {0.0F, 0.0F};
    data->peak = 1.0F;
    data->log_freq_min = 1.0;
    data->log_freq_max = 4.0;
    data->time_end = 100.0;
    result.data = data;
    project::SpectrogramSettings live;
    EXPECT_EQ(spectrogram_hover_text(result, live, 1000.0, 12.34, 100.0), "12.3 ms | 1000 Hz | -30.0 dB");
    live.swap_axes = true;
    EXPECT_EQ(spectrogram_hover_text(result, live, 1000.0, 12.34, 100.0), "1000 Hz | 12.340 ms | -30.0 dB");
    result.frame.periods_axis = true;
    live.swap_axes = false;
    EXPECT_THAT(spectrogram_hover_text(result, live, 1000.0, 12.0, 100.0), StartsWith("12.0 cyc | 1000 Hz"));

    // The group delay is read where its line is drawn: not where the map lies 60 dB below its peak, with the graphs
    // truncation at -20 dB.
    result.frame.periods_axis = false;
    live.transform_mode = project::TransformMode::Cqt;
    live.show_group_delay = true;
    data->row_peaks = {1.0F, 0.001F};
    data->group_delay = {{10.0, 5.0}, {10000.0, 5.0}};
    EXPECT_EQ(spectrogram_hover_text(result, live, 1000.0, 5.0, 100.0),
              "5.0 ms | 1000 Hz | -30.0 dB | Group Delay: 5.00 ms");
    EXPECT_EQ(spectrogram_hover_text(result, live, 1000.0, 5.0, 100.0, -20.0), "5.0 ms | 1000 Hz | -30.0 dB");
    EXPECT_EQ(spectrogram_hover_text(result, live, 10.0, 5.0, 100.0, -20.0),
              "5.0 ms | 10 Hz | -30.0 dB | Group Delay: 5.00 ms");

    // Nor where the map is low between two bands that reach the threshold.
    data->map.rows = 3;
    data->map.values.assign(6, 0.0F);
    data->row_peaks = {1.0F, 0.001F, 1.0F};
    data->group_delay = {{10.0, 5.0}, {1000.0, 5.0}, {10'000.0, 5.0}};
    EXPECT_EQ(spectrogram_hover_text(result, live, 1000.0, 5.0, 100.0, -20.0), "5.0 ms | 1000 Hz | -30.0 dB");
    EXPECT_EQ(spectrogram_hover_text(result, live, 100.0, 5.0, 100.0, -20.0), "5.0 ms | 100 Hz | -30.0 dB");
    EXPECT_EQ(spectrogram_hover_text(result, live, 10'000.0, 5.0, 100.0, -20.0),
              "5.0 ms | 10000 Hz | -30.0 dB | Group Delay: 5.00 ms");
}

} // namespace
} // namespace korvel::ui
