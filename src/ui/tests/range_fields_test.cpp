#include "app/analysis_ranges.h"
#include "app/distortion_ir.h"
#include "app/filters/auto_eq_rules.h"
#include "app/history/undo.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/sweep_rules.h"
#include "app/settings/settings_table.h"
#include "app/splice/splice_edits.h"
#include "app/splice/splice_ranges.h"
#include "app/splice/splice_windows.h"
#include "app/tests/support/splice_at_once.h"
#include "base/format.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/tests/support/sample_projects.h"
#include "ui/hosting/window_hosting.h"
#include "ui/splice/splice_host.h"
#include "ui/sweep_spectrogram/tests/support/swept_loudspeaker.h"
#include "ui/tests/support/field_places.h"
#include "ui/tests/support/test_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

/// Every pair of ends that a window sets by two fields: typing one end past the other pushes the other aside, by the
/// same rule as the assistant's refusals, and each edit is one undo step.
namespace korvel::ui {
namespace {

using project::SpliceWizardStep;

using project::hann_pulse;

/// A measured driver with its IR window on, and a splice of one captured cone and one captured vent.
project::Project spliced_driver() {
    project::Project opened = project::project_of(1);
    project::Driver& driver = opened.speakers[0];
    driver.init_fs = 48'000;
    driver.measurements[0].raw_spk_ir = hann_pulse(144, 0.5);
    driver.ir_window_enabled = true;
    driver.window_stop_ms = app::ir_length_ms(driver);
    project::SpliceProject& splice = app::start_nearfield_splice(driver);
    for (const auto kind : {project::NearFieldElementKind::Driver, project::NearFieldElementKind::Vent}) {
        project::NearFieldElement& element = splice.elements[app::add_splice_element(splice, kind)];
        element.raw_ir = hann_pulse(144, kind == project::NearFieldElementKind::Driver ? 1.0 : 0.3);
        element.sample_rate = 48'000;
        element.sd_cm2 = kind == project::NearFieldElementKind::Driver ? 200 : 30;
        app::set_element_window(element, 0.0, 400.0);
    }
    splice.far_field_window_stop_ms = 10.0;
    return opened;
}

void show_splice_step(TestWindow& korvel, SpliceWizardStep step) {
    korvel.app.project.speakers[0].nearfield_splice->wizard_step = step;
    app::open_splice_window(korvel.app.splice_windows, korvel.app.project, 0);
    korvel.run_until_at_rest();
    korvel.use_window(splice_window_id(0));
}

project::SpliceProject& splice_of(TestWindow& korvel) {
    return *korvel.app.project.speakers[0].nearfield_splice;
}

/// One pair as a window shows it.
struct WindowPair {
    std::string_view name;
    std::function<project::Project()> project;
    std::function<void(TestWindow&)> show;
    std::string_view low_label;
    std::string_view high_label;
    std::function<app::OrderedEnds(TestWindow&)> rule;
    std::function<std::pair<double, double>(TestWindow&)> ends;
    std::size_t high_nth = 0; ///< Of the high end's label, where several fields share it.
    bool undo_checked = true; ///< Each edit is checked to be one undo step, unless undo does not hold the pair.
};

/// The example with both orbits in its Directivity Analysis window, on the tab named.
void show_directivity(TestWindow& korvel, std::string_view tab) {
    korvel.menu({"View", "Directivity Analysis (R)"});
    korvel.use_window_titled("Directivity Analysis");
    ASSERT_TRUE(korvel.run_until([&] {
        const app::DirectivityWindow& window = korvel.app.analysis_windows.directivity;
        return window.sonograms && !window.job.running() && !window.needs_regeneration;
    }));
    korvel.click(tab);
    korvel.run_until_at_rest();
}

void show_spectrogram(TestWindow& korvel) {
    korvel.app.settings.spectrogram_resolution = 2048; // the smallest map
    korvel.menu({"View", "Spectrogram (W)"});
    korvel.use_window_titled("Spectrogram — Predicted Sum");
    korvel.run_until_at_rest();
}

project::DirectivitySonogramSettings& directivity(TestWindow& korvel) {
    return korvel.app.analysis.directivity_sonogram;
}

project::SpectrogramSettings& spectrogram(TestWindow& korvel) {
    return korvel.app.analysis.spectrogram;
}

/// A sweep's start and the end that it plays, at the rate of the audio settings.
std::pair<double, double> played_ends(TestWindow& korvel, const project::SweepParameters& sweep) {
    return {sweep.start_freq, app::played_sweep_end_hz(sweep, korvel.app.settings.audio_settings.sample_rate)};
}

app::OrderedEnds sweep_ends(TestWindow& korvel) {
    return app::sweep_frequency_ends(app::sweep_start_range_hz,
                                     app::sweep_top_hz(korvel.app.settings.audio_settings.sample_rate));
}

const WindowPair window_pairs[] = {
    {"IR window sweep", spliced_driver,
     [](TestWindow& korvel) {
         app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
         korvel.frame();
         korvel.use_window(Window{windows::driver_ir}.id());
     },
     "Start Freq:", "End Freq:", sweep_ends,
     [](TestWindow& korvel) { return played_ends(korvel, korvel.app.project.speakers[0].sweep_params); }},
    {"splice capture sweep", spliced_driver,
     [](TestWindow& korvel) { show_splice_step(korvel, SpliceWizardStep::ElementCapture); }, "Start Freq:", "End Freq:",
     sweep_ends, [](TestWindow& korvel) { return played_ends(korvel, splice_of(korvel).sweep_params); }, 0, false},
    {"default sweep", [] { return engine::fixtures::two_way(); },
     [](TestWindow& korvel) {
         korvel.run_until(
             [&] { return korvel.app.audio.initialization_state() != capture::InitializationState::InProgress; });
         korvel.app.windows.settings_open = true;
         korvel.app.windows.settings_tab = app::settings_tab::audio;
         korvel.frame();
         korvel.use_window_titled("Settings");
     },
     "Default Start Freq:", "Default End Freq:", [](TestWindow&) { return app::default_sweep_frequency_ends(); },
     [](TestWindow& korvel) {
         const project::AudioSettings& audio = korvel.app.settings.audio_settings;
         return std::pair{audio.default_sweep_start_freq,
                          app::sweep_end_below_hz(audio.default_sweep_end_freq,
                                                  app::default_sweep_frequency_ends().high_bounds.max)};
     },
     0, false},
    {"IR window", spliced_driver,
     [](TestWindow& korvel) {
         app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
         korvel.frame();
         korvel.use_window(Window{windows::driver_ir}.id());
     },
     "Start:", "Stop:", [](TestWindow& korvel) { return app::ir_window_ends(korvel.app.project.speakers[0]); },
     [](TestWindow& korvel) {
         const project::Driver& driver = korvel.app.project.speakers[0];
         return std::pair{driver.window_start_ms, driver.window_stop_ms};
     }},
    {"level matching band", spliced_driver,
     [](TestWindow& korvel) { show_splice_step(korvel, SpliceWizardStep::LevelMatching); },
     "Low:", "High:", [](TestWindow&) { return app::level_match_ends; },
     [](TestWindow& korvel) {
         return std::pair{splice_of(korvel).level_match_low_hz, splice_of(korvel).level_match_high_hz};
     }},
    {"transition band",
     [] {
         project::Project opened = spliced_driver();
         project::SpliceProject& splice = *opened.speakers[0].nearfield_splice;
         splice.geometry = project::Sphere{100.0};
         splice.blend_range_unlocked = true; // the whole range, whatever the valid one
         return opened;
     },
     [](TestWindow& korvel) { show_splice_step(korvel, SpliceWizardStep::TransitionBlend); },
     "Start:", "Stop:", [](TestWindow&) { return app::transition_ends; },
     [](TestWindow& korvel) {
         return std::pair{splice_of(korvel).transition_start_hz, splice_of(korvel).transition_stop_hz};
     }},
    {"far-field window", spliced_driver,
     [](TestWindow& korvel) { show_splice_step(korvel, SpliceWizardStep::FarFieldWindowAndPredictedLevel); },
     "Start:", "Stop:",
     [](TestWindow& korvel) {
         return app::time_window_ends({0.0, app::ir_length_ms(korvel.app.project.speakers[0])});
     },
     [](TestWindow& korvel) {
         return std::pair{splice_of(korvel).far_field_window_start_ms, splice_of(korvel).far_field_window_stop_ms};
     }},
    {"element window", spliced_driver,
     [](TestWindow& korvel) {
         show_splice_step(korvel, SpliceWizardStep::ElementCapture);
         korvel.app.splice_windows.all().front()->state.capture_window_element = splice_of(korvel).elements[0].id;
         korvel.frame();
     },
     "Start:", "Stop:", [](TestWindow& korvel) { return app::element_window_ends(splice_of(korvel).elements[0]); },
     [](TestWindow& korvel) {
         const project::NearFieldElement& element = splice_of(korvel).elements[0];
         return std::pair{element.window_start_ms, element.window_stop_ms};
     }},
    {"harmonic window", [] { return fixtures::two_way_with_a_swept_woofer(); },
     [](TestWindow& korvel) {
         korvel.key(gui::Key::J);
         korvel.frame();
         korvel.use_window_titled("Distortion Impulse Responses");
         korvel.frame();
         korvel.toggle("Manual window");
         korvel.run_until_at_rest();
     },
     "Start:", "Stop:", [](TestWindow&) { return app::harmonic_window_ends; },
     [](TestWindow& korvel) {
         const dsp::HarmonicWindow& gate = korvel.app.project.speakers[0].harmonic_window;
         return std::pair{gate.start_ms, gate.stop_ms};
     }},
    {"sonogram colour range", [] { return engine::fixtures::two_way_with_orbits(); },
     [](TestWindow& korvel) { show_directivity(korvel, "Sonogram"); }, "Colormap range:", "to",
     [](TestWindow&) { return app::analysis_level_ends; },
     [](TestWindow& korvel) {
         return std::pair{directivity(korvel).sonogram_display_min_db, directivity(korvel).sonogram_display_max_db};
     },
     0, false},
    {"sonogram frequencies", [] { return engine::fixtures::two_way_with_orbits(); },
     [](TestWindow& korvel) { show_directivity(korvel, "Sonogram"); }, "Frequency:", "to",
     [](TestWindow&) { return app::analysis_frequency_ends; },
     [](TestWindow& korvel) {
         return std::pair{directivity(korvel).freq_min_hz, directivity(korvel).freq_max_hz};
     },
     1, false},
    {"horizontal overlay frequencies", [] { return engine::fixtures::two_way_with_orbits(); },
     [](TestWindow& korvel) { show_directivity(korvel, "Overlay Plot"); }, "Frequency:", "to",
     [](TestWindow&) { return app::analysis_frequency_ends; },
     [](TestWindow& korvel) {
         return std::pair{directivity(korvel).overlay_h_freq_min_hz, directivity(korvel).overlay_h_freq_max_hz};
     },
     1, false},
    {"horizontal overlay angles", [] { return engine::fixtures::two_way_with_orbits(); },
     [](TestWindow& korvel) { show_directivity(korvel, "Overlay Plot"); }, "Angle range:", "to",
     // The orbit measured every 30°, from -150° to 180°.
     [](TestWindow&) {
         return app::OrderedEnds{{-150, 180}, app::overlay_angle_ends.gap};
     },
     [](TestWindow& korvel) {
         return std::pair<double, double>{directivity(korvel).overlay_h_min_angle,
                                          directivity(korvel).overlay_h_max_angle};
     },
     0, false},
    {"Auto EQ frequencies", places::auto_equalised_two_way,
     [](TestWindow& korvel) {
         korvel.app.windows.iir_wins_open[0] = true;
         korvel.frame();
         korvel.use_window_titled("IIR Filters - Driver 1");
     },
     "Freq Min:", "Freq Max:", [](TestWindow&) { return app::auto_eq_frequency_ends; },
     [](TestWindow& korvel) {
         const dsp::AutoEqParams& params = korvel.app.project.speakers[0].auto_eq.params;
         return std::pair{params.freq_min, params.freq_max};
     }},
    {"spectrogram frequencies", [] { return engine::fixtures::two_way(); }, show_spectrogram, "Frequency:", "to",
     [](TestWindow&) { return app::analysis_frequency_ends; },
     [](TestWindow& korvel) {
         return std::pair{spectrogram(korvel).freq_min_hz, spectrogram(korvel).freq_max_hz};
     },
     1},
    {"spectrogram colour range", [] { return engine::fixtures::two_way(); }, show_spectrogram, "Colormap:", "to",
     [](TestWindow&) { return app::analysis_level_ends; },
     [](TestWindow& korvel) {
         return std::pair{spectrogram(korvel).display_min_db, spectrogram(korvel).display_max_db};
     },
     2, false},
};

/// Each end typed key by key below, past and beyond the other, then out of its bounds: the end typed takes the value
/// where its bounds let it and the other is pushed just out of its way, as the rule of the pair has it; never
/// reversed, nor pushed by the first digits of a number.
TEST(RangeFields, EveryWindowPushesTheOtherEndAsideByThePairsRule) {
    for (const WindowPair& pair : window_pairs) {
        SCOPED_TRACE(pair.name);
        TestWindow korvel({.size = {1400, 1000}});
        korvel.open(pair.project());
        pair.show(korvel);
        const app::OrderedEnds rule = pair.rule(korvel);
        const double least = rule.low_bounds.min;
        const double span = rule.high_bounds.max - least;
        // Fractions of the span from the lowest bound, the low end's marked by a true.
        const std::pair<bool, double> typed[] = {{false, 0.2}, {true, 0.6}, {false, 0.1}, {true, 0.1},
                                                 {true, 2.0},  {false, -1}, {false, 0.5}, {true, 0.5}};
        auto [low, high] = pair.ends(korvel);
        for (const auto& [sets_low, fraction] : typed) {
            const double value = std::round((least + fraction * span) * 100) / 100;
            SCOPED_TRACE(sformat("{} {}", sets_low ? pair.low_label : pair.high_label, value));
            const std::size_t steps = korvel.app.history.undo_steps();
            const auto before = std::pair{low, high};
            if (sets_low)
                korvel.enter_key_by_key(pair.low_label, sformat("{}", value));
            else
                korvel.enter_key_by_key(pair.high_label, sformat("{}", value), pair.high_nth);
            korvel.run_until_at_rest();
            sets_low ? rule.set_low(low, high, value) : rule.set_high(low, high, value);
            const auto [shown_low, shown_high] = pair.ends(korvel);
            EXPECT_NEAR(shown_low, low, 1e-9);
            EXPECT_NEAR(shown_high, high, 1e-9);
            EXPECT_TRUE(rule.hold(shown_low, shown_high));
            if (pair.undo_checked && before != std::pair{low, high}) {
                EXPECT_EQ(korvel.app.history.undo_steps(), steps + 1) << "one undo step for the pair";
            }
            std::tie(low, high) = pair.ends(korvel);
        }
    }
}

/// The IR window's buttons that take the Audio settings' defaults set an end as a typed one does: the other is pushed
/// out of the way.
TEST(RangeFields, TheSweepsResetButtonsPushTheOtherEndAside) {
    TestWindow korvel({.size = {1400, 1000}});
    project::Project opened = spliced_driver();
    opened.speakers[0].sweep_params.start_freq = 100;
    opened.speakers[0].sweep_params.end_freq = 1'000;
    korvel.open(std::move(opened));
    project::AudioSettings& audio = korvel.app.settings.audio_settings;
    audio.default_sweep_start_freq = 2'000;
    audio.default_sweep_end_freq = 200;
    app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
    korvel.frame();
    korvel.use_window(Window{windows::driver_ir}.id());
    const project::SweepParameters& sweep = korvel.app.project.speakers[0].sweep_params;
    korvel.click("Reset Start Freq");
    korvel.run_until_at_rest();
    EXPECT_EQ(sweep.start_freq, 2'000);
    EXPECT_NEAR(sweep.end_freq, 2'000 * std::numbers::sqrt2, 1e-9);
    korvel.click("Reset End Freq");
    korvel.run_until_at_rest();
    EXPECT_EQ(sweep.end_freq, 200);
    EXPECT_NEAR(sweep.start_freq, 200 / std::numbers::sqrt2, 1e-9);
}

} // namespace
} // namespace korvel::ui
