#include "engine/tests/support/loudspeakers.h"
#include "ui/spectrogram/spectrogram_plot.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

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
}

} // namespace
} // namespace korvel::ui
