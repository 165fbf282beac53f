#include "base/format.h"
#include "engine/analysis/spectrogram_jobs.h"
#include "engine/analysis/spectrogram_tables.h"
#include "gui/tests/support/driver.h"
#include "project/tables.h"
#include "records/json.h"
#include "ui/spectrogram/spectrogram_toolbar.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

/// Every setting of the spectrogram, changed through its toolbar, against what the change asks of the jobs: a change
/// of what the computation reads asks for a computation, one of what only the picture reads asks for a rendering, and
/// one of neither asks nothing. A forgotten ask leaves a stale map on show; a needless one computes for nothing.
namespace korvel::ui {
namespace {

using project::SpectrogramSettings;
using project::TransformMode;

/// The members of the settings as the project file stores them, each with its text.
std::vector<std::pair<std::string, std::string>> stored_members(const SpectrogramSettings& settings) {
    const std::string text = records::to_json(settings).value();
    std::vector<std::pair<std::string, std::string>> members;
    const records::Members stored = records::json_members(text).value().value();
    for (const records::Member& member : stored)
        members.emplace_back(std::string(member.key), std::string(member.value));
    return members;
}

std::set<std::string> changed_members(const SpectrogramSettings& before, const SpectrogramSettings& after) {
    const auto a = stored_members(before);
    const auto b = stored_members(after);
    std::set<std::string> changed;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            changed.insert(a[i].first);
    return changed;
}

bool computation_differs(const engine::SpectrogramInput& a, const engine::SpectrogramInput& b) {
    return a.mode != b.mode || a.preset_index != b.preset_index || a.window != b.window ||
           a.resolution != b.resolution || a.freq_min_hz != b.freq_min_hz || a.freq_max_hz != b.freq_max_hz ||
           a.csd_rise_ms != b.csd_rise_ms || a.burst_q != b.burst_q || a.burst_periods != b.burst_periods ||
           a.burst_points_per_period != b.burst_points_per_period ||
           a.burst_points_per_octave != b.burst_points_per_octave;
}

/// What a picture is drawn of, besides its map: the look and the smoothing of the map.
bool picture_differs(const SpectrogramSettings& before, const SpectrogramSettings& after) {
    const engine::SpectrogramLook a = engine::spectrogram_look(before);
    const engine::SpectrogramLook b = engine::spectrogram_look(after);
    return a.min_db != b.min_db || a.max_db != b.max_db || a.time_horizontal != b.time_horizontal ||
           a.per_band_reference != b.per_band_reference || a.crop.manual != b.crop.manual ||
           a.crop.start != b.crop.start || a.crop.end != b.crop.end || before.spec_smooth_idx != after.spec_smooth_idx;
}

struct Toolbar {
    SpectrogramSettings live;
    engine::SpectrogramJobs jobs;
    engine::SpectrogramAsk asked;
    gui::Driver user{[this](gui::Ui& ui) {
                         spectrogram_toolbar(ui, {.live = live,
                                                  .jobs = jobs,
                                                  .asked = asked,
                                                  .default_min_db = -30,
                                                  .freq_axis_min_hz = 20,
                                                  .freq_axis_max_hz = 20000});
                     },
                     {.size = {1600, 400}}};
};

/// A field, the settings it is changed from, and how the toolbar changes it.
struct Walk {
    std::string field;
    std::function<void(SpectrogramSettings&)> from;
    std::function<void(gui::Driver&)> change;
    /// The jobs compare this setting with that of their last picture themselves: the view forgets its bounds when
    /// they answer that the axes changed, so the toolbar asks nothing.
    bool compared_by_jobs = false;
    /// The settings that the same edit changes with it.
    std::set<std::string> with{};
};

auto in_mode(TransformMode mode) {
    return [mode](SpectrogramSettings& live) { live.transform_mode = mode; };
}

auto typed_crop(TransformMode mode) {
    return [mode](SpectrogramSettings& live) {
        live.transform_mode = mode;
        live.crop_cqt_auto = live.crop_stft_auto = live.crop_csd_auto = false;
        live.crop_cqt_start_ms = live.crop_stft_start_ms = live.crop_csd_start_ms = 1;
        live.crop_cqt_end_ms = live.crop_stft_end_ms = live.crop_csd_end_ms = 80;
    };
}

auto in_3d(SpectrogramSettings& live) {
    live.view_3d = true;
}

std::function<void(gui::Driver&)> enter(std::string label, std::string text, std::size_t nth = 0) {
    return [=](gui::Driver& user) { user.enter(label, text, nth); };
}

/// The crop's Reset, after the processing parameters' own.
void reset_crop(gui::Driver& user) {
    user.click("Reset", 1);
}

std::vector<Walk> walks() {
    const std::string stft_shown = sformat("{} samples", engine::stft_lengths[SpectrogramSettings{}.stft_preset_idx]);
    const std::string stft_other = sformat("{} samples", engine::stft_lengths[0]);
    return {
        {"transform_mode", in_mode(TransformMode::Cqt), [](gui::Driver& u) { u.click("STFT (Fourier)"); }},
        {"cqt_preset_idx", in_mode(TransformMode::Cqt), [](gui::Driver& u) { u.choose("Q = 12", "Q = 4"); }},
        {"stft_preset_idx", in_mode(TransformMode::Stft), [=](gui::Driver& u) { u.choose(stft_shown, stft_other); }},
        {"window_type", in_mode(TransformMode::Stft), [](gui::Driver& u) { u.choose("Gaussian", "Hann"); }},
        {"normalize_per_band", in_mode(TransformMode::Cqt), [](gui::Driver& u) { u.toggle("Normalize"); }},
        {"spec_smooth_idx", in_mode(TransformMode::Cqt), [](gui::Driver& u) { u.choose("None", "1/3 octave"); }},
        {"show_group_delay", in_mode(TransformMode::Cqt), [](gui::Driver& u) { u.toggle("Group delay"); }},
        {"view_3d", in_mode(TransformMode::Cqt), [](gui::Driver& u) { u.click("3D"); }},
        {"wf_display", in_3d, [](gui::Driver& u) { u.click("Surface"); }},
        {"wf_slices", in_3d, enter("Slices:", "40")},
        {"swap_axes", in_mode(TransformMode::Cqt), [](gui::Driver& u) { u.click("Freq × Time"); }, true},
        {"display_min_db", in_mode(TransformMode::Cqt), enter("-30 dB", "-50")},
        {"display_max_db", in_mode(TransformMode::Cqt), enter("0 dB", "-5")},
        {"freq_min_hz", in_mode(TransformMode::Cqt), enter("10 Hz", "100")},
        {"freq_max_hz", in_mode(TransformMode::Cqt), enter("24000 Hz", "8000")},
        {"csd_rise_ms", in_mode(TransformMode::Csd), enter("Rise:", "2")},
        {"burst_bw_idx", in_mode(TransformMode::BurstDecay),
         [](gui::Driver& u) { u.choose("1/6 octave", "1/3 octave"); }},
        {"burst_max_periods",
         in_mode(TransformMode::BurstDecay),
         enter("Periods:", "12"),
         false,
         {"burst_periods_auto"}},
        {"burst_pts_per_period", in_mode(TransformMode::BurstDecay), enter("Pts/period:", "12")},
        {"burst_freq_ppo", in_mode(TransformMode::BurstDecay), enter("Freq res:", "24")},
        {"crop_cqt_auto", typed_crop(TransformMode::Cqt), reset_crop, false, {"crop_cqt_start_ms", "crop_cqt_end_ms"}},
        {"crop_cqt_start_ms",
         in_mode(TransformMode::Cqt),
         enter("0 ms", "2"),
         false,
         {"crop_cqt_auto", "crop_cqt_end_ms"}},
        {"crop_cqt_end_ms", typed_crop(TransformMode::Cqt), enter("80 ms", "60")},
        {"crop_stft_auto",
         typed_crop(TransformMode::Stft),
         reset_crop,
         false,
         {"crop_stft_start_ms", "crop_stft_end_ms"}},
        {"crop_stft_start_ms",
         in_mode(TransformMode::Stft),
         enter("0 ms", "2"),
         false,
         {"crop_stft_auto", "crop_stft_end_ms"}},
        {"crop_stft_end_ms", typed_crop(TransformMode::Stft), enter("80 ms", "60")},
        {"crop_csd_auto", typed_crop(TransformMode::Csd), reset_crop, false, {"crop_csd_start_ms", "crop_csd_end_ms"}},
        {"crop_csd_start_ms",
         in_mode(TransformMode::Csd),
         enter("0 ms", "2"),
         false,
         {"crop_csd_auto", "crop_csd_end_ms"}},
        {"crop_csd_end_ms", typed_crop(TransformMode::Csd), enter("80 ms", "60")},
        {"burst_periods_auto",
         [](SpectrogramSettings& live) {
             live.transform_mode = TransformMode::BurstDecay;
             live.burst_periods_auto = false;
             live.burst_max_periods = 12;
         },
         reset_crop,
         false,
         {"burst_max_periods"}},
    };
}

TEST(SpectrogramToolbar, EveryStoredSettingHasAWalk) {
    std::set<std::string> walked;
    for (const Walk& walk : walks())
        walked.insert(walk.field);
    for (const auto& [field, value] : stored_members(SpectrogramSettings{}))
        EXPECT_TRUE(walked.contains(field)) << field << " is changed by no walk";
}

TEST(SpectrogramToolbar, EachChangeAsksWhatItsKeysCallFor) {
    const engine::SpectrogramSource source{.rate_hz = 48'000};
    for (const Walk& walk : walks()) {
        SCOPED_TRACE(walk.field);
        Toolbar toolbar;
        walk.from(toolbar.live);
        toolbar.user.frame();
        toolbar.asked = {};
        const SpectrogramSettings before = toolbar.live;
        walk.change(toolbar.user);
        toolbar.user.frame();
        const SpectrogramSettings& after = toolbar.live;

        std::set<std::string> changed = walk.with;
        changed.insert(walk.field);
        EXPECT_EQ(changed_members(before, after), changed);
        const bool computation =
            computation_differs(engine::spectrogram_input(source, before), engine::spectrogram_input(source, after));
        const bool picture = picture_differs(before, after);
        EXPECT_EQ(toolbar.asked.compute, computation) << "a computation asked for";
        EXPECT_EQ(toolbar.asked.compute || toolbar.asked.render || walk.compared_by_jobs, computation || picture)
            << "a job asked for";
    }
}

} // namespace
} // namespace korvel::ui
