#include "agent/pump.h"
#include "app/history/undo.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/file/project_file.h"
#include "ui/directivity_analysis/overlay_section.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <functional>

namespace korvel::ui {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;

bool sonograms_shown(TestWindow& korvel) {
    return korvel.run_until([&] {
        const app::DirectivityWindow& window = korvel.app.analysis_windows.directivity;
        return window.sonograms && !window.job.running() && !window.needs_regeneration;
    });
}

/// The example with both orbits, and its Directivity Analysis window opened from the View menu.
void open_from_the_view_menu(TestWindow& korvel) {
    korvel.open(engine::fixtures::two_way_with_orbits());
    korvel.menu({"View", "Directivity Analysis (R)"});
    korvel.use_window_titled("Directivity Analysis");
}

TEST(DirectivityWindow, TheOverlaysReadOutNamesAnAngleOnlyOnACurve) {
    EXPECT_EQ(overlay_hover_label({.point = {3.0, -6.04}, .name = "30"}), "Angle: 30°\nFreq: 1000 Hz\nMag: -6.0 dB");
    EXPECT_EQ(overlay_hover_label({.point = {3.0, -6.04}}), "Freq: 1000 Hz\nMag: -6.0 dB");
}

TEST(DirectivityWindow, OpensFromTheViewMenuAndTheKeyAndShowsBothOrbits) {
    TestWindow korvel({.size = {1200, 900}});
    open_from_the_view_menu(korvel);
    ASSERT_TRUE(sonograms_shown(korvel));
    const app::DirectivityWindow& window = korvel.app.analysis_windows.directivity;
    EXPECT_TRUE(window.sonograms->horizontal);
    EXPECT_TRUE(window.sonograms->vertical);
    EXPECT_TRUE(korvel.has("Horizontal Directivity"));
    korvel.app.project.speaker_geometry.calculation_distance_mm = 3000.0;
    korvel.frame();
    EXPECT_TRUE(korvel.has("Calculation distance: 3000 mm")) << "under the heading";
    korvel.app.project.speaker_geometry.calculation_distance_mm.reset();
    korvel.frame();
    EXPECT_TRUE(korvel.has("Calculation distance: as measured"));
    korvel.resize({800, 600});
    EXPECT_THAT(korvel.clipped_labels_in_both_languages(), IsEmpty());

    // Another normalisation makes the sonograms again.
    korvel.choose("Normalization:", "Normalize to 0° (per freq)");
    EXPECT_EQ(korvel.app.analysis.directivity_sonogram.sonogram_normalization,
              project::SonogramNormalization::NormalizeToOnAxis);
    ASSERT_TRUE(sonograms_shown(korvel));
    EXPECT_EQ(window.sonograms->horizontal->normalization, project::SonogramNormalization::NormalizeToOnAxis);

    korvel.click("Overlay Plot");
    korvel.frame();
    EXPECT_TRUE(korvel.has("Horizontal Directivity — Overlay"));
    // With the x axes synchronised, the overlays show the range that the graphs share, and a new frequency range in
    // their fields lets it go.
    std::optional<app::AxisRange>& shared = korvel.app.graph_state.speakers.shared_x_bounds;
    korvel.app.project.sync_x_axis = true;
    shared = app::AxisRange{2.0, 3.0};
    korvel.frame();
    korvel.frame();
    EXPECT_EQ(shared, (app::AxisRange{2.0, 3.0}));
    korvel.enter("Frequency:", "50");
    korvel.frame();
    EXPECT_FALSE(shared);
    EXPECT_EQ(korvel.app.analysis.directivity_sonogram.overlay_h_freq_min_hz, 50.0);

    // A level range that the user zoomed to stays until other curves are shown or a double click.
    const project::DirectivitySonogramSettings& overlay = korvel.app.analysis.directivity_sonogram;
    const std::optional<app::AxisRange>& levels = window.horizontal_overlay.level_range_db;
    const gui::Rect plot = korvel.find("Magnitude [dB]").rect;
    const std::optional<app::AxisRange> automatic = levels;
    ASSERT_TRUE(automatic && overlay.overlay_auto_y_h);
    korvel.drag(plot.at({0.3f, 0.3f}), plot.at({0.7f, 0.6f}), gui::MouseButton::Secondary);
    korvel.frame();
    const std::optional<app::AxisRange> zoomed = levels;
    EXPECT_FALSE(overlay.overlay_auto_y_h);
    ASSERT_TRUE(zoomed);
    EXPECT_LT(zoomed->max - zoomed->min, automatic->max - automatic->min);
    korvel.frame();
    EXPECT_EQ(levels, zoomed);
    EXPECT_FALSE(window.vertical_overlay.level_range_db == zoomed) << "each plot keeps its own";
    korvel.toggle("Normalize to 0°");
    korvel.frame();
    EXPECT_TRUE(overlay.overlay_auto_y_h);
    EXPECT_EQ(levels, (app::AxisRange{korvel.app.settings.sonogram_lower_bound_db, 3.0}));
    korvel.toggle("Normalize to 0°");
    korvel.drag(plot.at({0.3f, 0.3f}), plot.at({0.7f, 0.6f}), gui::MouseButton::Secondary);
    korvel.frame();
    EXPECT_FALSE(overlay.overlay_auto_y_h);
    korvel.double_click_at(plot.center());
    korvel.frame();
    EXPECT_TRUE(overlay.overlay_auto_y_h);
    EXPECT_EQ(levels, automatic);

    korvel.use_window(gui::main_window);
    korvel.key(gui::Key::R);
    korvel.frame();
    EXPECT_FALSE(window.open);
}

TEST(DirectivityWindow, SonogramPlotsKeepWhereTheUserLeftThemAndShareTheSynchronisedFrequencies) {
    TestWindow korvel({.size = {1200, 900}});
    open_from_the_view_menu(korvel);
    ASSERT_TRUE(sonograms_shown(korvel));
    const app::DirectivityWindow& window = korvel.app.analysis_windows.directivity;
    const app::SonogramView& horizontal = window.horizontal_sonogram;
    const engine::SonogramImage& image = window.sonograms->horizontal.value();
    korvel.app.project.sync_x_axis = false;
    korvel.frame();
    EXPECT_FALSE(horizontal.freq_range || horizontal.angle_range_deg) << "the whole image until the user moves it";
    const gui::Rect plot = korvel.find("Angle [°]").rect;
    const auto zoom = [&] {
        korvel.drag(plot.at({0.3f, 0.3f}), plot.at({0.6f, 0.6f}), gui::MouseButton::Secondary);
        korvel.frame();
    };

    zoom();
    const std::optional<app::AxisRange> zoomed = horizontal.freq_range;
    ASSERT_TRUE(zoomed && horizontal.angle_range_deg);
    EXPECT_GT(zoomed->min, image.log_freq_min);
    EXPECT_LT(zoomed->max, image.log_freq_max);
    EXPECT_LT(horizontal.angle_range_deg->max - horizontal.angle_range_deg->min, image.angle_max - image.angle_min);
    korvel.frame();
    EXPECT_EQ(horizontal.freq_range, zoomed);
    EXPECT_FALSE(window.vertical_sonogram.freq_range) << "each plot keeps its own";
    korvel.double_click_at(plot.center());
    korvel.frame();
    EXPECT_FALSE(horizontal.freq_range || horizontal.angle_range_deg);

    // Synchronised, the frequencies are those that the graphs share; a double click shares the image's.
    std::optional<app::AxisRange>& shared = korvel.app.graph_state.speakers.shared_x_bounds;
    korvel.app.project.sync_x_axis = true;
    shared.reset();
    zoom();
    ASSERT_TRUE(shared);
    EXPECT_GT(shared->min, image.log_freq_min);
    EXPECT_FALSE(horizontal.freq_range);
    korvel.double_click_at(plot.center());
    korvel.frame();
    EXPECT_EQ(shared, (app::AxisRange{image.log_freq_min, image.log_freq_max}));

    // A new frequency range lets every remembered range go.
    zoom();
    ASSERT_TRUE(horizontal.angle_range_deg);
    korvel.enter("Frequency:", "50");
    EXPECT_FALSE(shared || horizontal.angle_range_deg || window.vertical_sonogram.angle_range_deg);
    EXPECT_EQ(korvel.app.analysis.directivity_sonogram.freq_min_hz, 50.0);
}

bool has_unsaved_changes(const TestWindow& korvel) {
    const app::TestApp& app = korvel.app;
    return app::has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file);
}

std::string ask_assistant(TestWindow& korvel, std::string tool, Json::Object params = {}) {
    auto replies = std::make_shared<Channel<agent::Reply>>();
    korvel.window.assistant().inbox()->send(
        {{.client = "Claude", .tool = std::move(tool), .params = std::move(params)}, agent::ReplySender(replies)});
    korvel.advance(0.1);
    korvel.run_until_at_rest();
    return replies->try_receive().value().value_or("refused");
}

/// The window's settings are kept in the project file but in no undo step: a change of them is one to save, which
/// undo leaves as it is and which closing asks about; the automatic save takes it too.
TEST(DirectivityWindow, AChangeOfItsSettingsIsNoUndoStepButOneToSaveThatClosingAsksAbout) {
    TestWindow korvel({.size = {1200, 900}});
    open_from_the_view_menu(korvel);
    ASSERT_TRUE(sonograms_shown(korvel));
    korvel.app.project.speakers[0].gain = -1.0; // an edit before, for undo to take back
    korvel.app.project.need_update = true;
    korvel.run_until_at_rest();
    const std::filesystem::path file = korvel.app.folder / "orbits.kvl";
    korvel.app.dialogs.answer({file});
    korvel.menu({"File", "Save as..."});
    korvel.run_until_at_rest();
    ASSERT_FALSE(has_unsaved_changes(korvel));
    const std::size_t steps = korvel.app.history.undo_steps();
    const project::DirectivitySonogramSettings& settings = korvel.app.analysis.directivity_sonogram;

    const std::pair<std::string_view, std::function<void()>> changes[] = {
        {"normalisation", [&] { korvel.choose("Normalization:", "Normalize to 0°"); }},
        {"sonogram frequencies", [&] { korvel.enter("Frequency:", "200"); }},
        {"colour range", [&] { korvel.enter("Colormap range:", "-50"); }},
        {"tab", [&] { korvel.click("Overlay Plot"); }},
        {"overlay normalisation", [&] { korvel.toggle("Normalize to 0°"); }},
        {"the preference that the window follows",
         [&] {
             EXPECT_THAT(ask_assistant(korvel, "set_preferences", {{"sonogram_normalization", "on_axis"}}),
                         HasSubstr("sonogram normalization"));
             EXPECT_EQ(settings.sonogram_normalization, project::SonogramNormalization::NormalizeToOnAxis);
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        korvel.use_window_titled("Directivity Analysis");
        const project::DirectivitySonogramSettings before = settings;
        change();
        korvel.run_until_at_rest();
        ASSERT_FALSE(settings == before);
        EXPECT_TRUE(has_unsaved_changes(korvel));
        EXPECT_THAT(ask_assistant(korvel, "get_project"), HasSubstr("Unsaved changes: yes"));
        EXPECT_TRUE(korvel.app.edits.project_dirty) << "for the automatic save";
        EXPECT_EQ(korvel.app.history.undo_steps(), steps) << "no undo step";
        korvel.menu({"File", "Save"});
        korvel.run_until_at_rest();
        EXPECT_FALSE(has_unsaved_changes(korvel));
        const PhraseResult<project::LoadedProject> saved = project::load_project_file(file);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(saved->project.directivity_sonogram == settings);
    }

    // Undo takes back the edit before and leaves the settings; closing asks, until they are saved.
    const project::DirectivitySonogramSettings kept = settings;
    korvel.use_window_titled("Directivity Analysis");
    korvel.toggle("Normalize to 0°");
    korvel.run_until_at_rest();
    const project::DirectivitySonogramSettings changed = settings;
    korvel.menu({"Edit", "Undo"});
    korvel.run_until_at_rest();
    EXPECT_EQ(korvel.app.project.speakers[0].gain, 0.0);
    EXPECT_TRUE(settings == changed);
    korvel.menu({"Edit", "Redo"});
    korvel.run_until_at_rest();
    korvel.use_window_titled("Directivity Analysis");
    korvel.toggle("Normalize to 0°");
    korvel.run_until_at_rest();
    ASSERT_TRUE(settings == kept);
    EXPECT_FALSE(has_unsaved_changes(korvel)) << "back to what the file holds";
    korvel.toggle("Normalize to 0°");
    korvel.run_until_at_rest();
    korvel.use_window(gui::main_window);
    korvel.app.settings.auto_save_enabled = false;
    korvel.close_window();
    EXPECT_FALSE(korvel.quit_requested());
    EXPECT_THAT(korvel.window_titles(), Contains("Unsaved Changes"));
    korvel.use_window_titled("Unsaved Changes");
    korvel.key(gui::Key::Escape);
    // Saved automatically, a project is written as the window closes.
    korvel.app.settings.auto_save_enabled = true;
    korvel.use_window(gui::main_window);
    korvel.close_window();
    EXPECT_TRUE(korvel.quit_requested());
    const PhraseResult<project::LoadedProject> saved = project::load_project_file(file);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->project.directivity_sonogram == settings);
    EXPECT_FALSE(saved->project.directivity_sonogram == kept);
}

TEST(DirectivityWindow, ALoudspeakerWithoutMeasurementsClosesItWithAWarning) {
    TestWindow korvel;
    project::Project empty = engine::fixtures::two_way();
    for (project::Driver& driver : empty.speakers)
        driver.measurements.clear();
    korvel.open(std::move(empty));
    korvel.app.analysis_windows.directivity.open = true;
    EXPECT_TRUE(korvel.run_until([&] { return !korvel.app.analysis_windows.directivity.open; }));
    EXPECT_TRUE(korvel.shows("No measurements available for directivity sonogram"));
}

TEST(DirectivityWindow, ALoudspeakerMeasuredOnAxisOnlyKeepsItOpen) {
    const ScopeExit english([] { set_language(Language::English); });
    for (const Language language : {Language::English, Language::French}) {
        SCOPED_TRACE(language == Language::French ? "French" : "English");
        set_language(language);
        TestWindow korvel;
        korvel.open(engine::fixtures::two_way());
        korvel.key(gui::Key::R);
        const app::DirectivityWindow& window = korvel.app.analysis_windows.directivity;
        ASSERT_TRUE(window.open);
        EXPECT_TRUE(korvel.run_until([&] { return !window.open || window.sonograms; }));
        EXPECT_TRUE(window.open);
        ASSERT_EQ(window.driver.size(), 1u);
        EXPECT_EQ(window.driver.front().angles, engine::AnglePair{});
        EXPECT_FALSE(korvel.shows(tr(app::no_sonogram_measurements)));
    }
}

TEST(DirectivityOverlay, ColoursRunFromRedToViolet) {
    EXPECT_EQ(overlay_curve_colour(0, 0, 0), gui::Color::rgb(100, 100, 255));
    EXPECT_EQ(overlay_curve_colour(0, 0, 60), gui::Color::from_linear_hsv(0.0f, 0.9f, 0.85f));
    EXPECT_EQ(overlay_curve_colour(60, 0, 60), gui::Color::from_linear_hsv(0.85f, 0.9f, 0.85f));
}

} // namespace
} // namespace korvel::ui
