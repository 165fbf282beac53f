#include "agent/pump.h"
#include "app/history/undo.h"
#include "app/splice/splice_edits.h"
#include "app/splice/splice_settling.h"
#include "app/tests/support/splice_at_once.h"
#include "base/format.h"
#include "project/enclosures.h"
#include "project/tests/support/sample_projects.h"
#include "ui/splice/splice_host.h"
#include "ui/tests/support/test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace korvel::ui {
namespace {

using project::NearFieldElementKind;
using project::SpliceProject;
using project::SpliceWizardStep;

using project::hann_pulse;

/// A driver measured on axis in its enclosure, with a splice of a captured cone and a captured vent under it, its
/// wizard open on the far-field step.
class ShownSplice : public testing::Test {
protected:
    ShownSplice() {
        korvel.app.settings.nearfield_boundary_elements = false;
        project::Project opened = project::project_of(1);
        project::Driver& driver = opened.speakers[0];
        driver.init_fs = 48'000;
        driver.measurements[0].raw_spk_ir = hann_pulse(144, 0.5);
        SpliceProject& splice = app::start_nearfield_splice(driver);
        for (const auto kind : {NearFieldElementKind::Driver, NearFieldElementKind::Vent})
            add_captured(splice, kind);
        splice.far_field_window_stop_ms = 10.0;
        splice.wizard_step = SpliceWizardStep::FarFieldWindowAndPredictedLevel;
        korvel.open(std::move(opened));
        app::open_splice_window(korvel.app.splice_windows, korvel.app.project, 0);
        korvel.run_until_at_rest();
        korvel.use_window(splice_window_id(0));
    }

    /// An element of that kind captured at 48 kHz, 5 mm from the microphone: a cone in the middle of the front, a vent
    /// under it.
    static void add_captured(SpliceProject& splice, NearFieldElementKind kind) {
        const bool cone = kind == NearFieldElementKind::Driver;
        const std::uint32_t id = app::add_splice_element(splice, kind);
        project::NearFieldElement& element = *std::ranges::find(splice.elements, id, &project::NearFieldElement::id);
        element.raw_ir = hann_pulse(144, cone ? 1.0 : 0.3);
        element.sample_rate = 48'000;
        element.sd_cm2 = cone ? 200 : 30;
        element.mic_distance_mm = 5;
        element.position = project::OnFace{project::EnclosureFace::Front, 0.0, cone ? 0.0 : -150.0};
        app::set_element_window(element, 0.0, 400.0);
    }

    app::SpliceWindowState& window() { return korvel.app.splice_windows.find(0)->state; }

    /// An edit of the splice as the wizard makes it: the shown copy, changed, stored through the splice's one road.
    void wizard_edit(const std::function<void(SpliceProject&)>& change) {
        SpliceProject edited = window().splice;
        change(edited);
        korvel.app.edit([&](project::Project& project) { (void)app::store_nearfield_splice(project, 0, edited); });
    }

    /// An edit of the project beside the wizard: of the driver's measurements or of its enclosure.
    void project_edit(const std::function<void(project::Project&)>& change) {
        korvel.app.edit([&](project::Project& project) { change(project); });
    }

    /// A call of the assistant's tool, made beside the wizard; its answer, or why it was refused.
    std::string ask_assistant(std::string tool, Json::Object params) {
        auto replies = std::make_shared<Channel<agent::Reply>>();
        korvel.window.assistant().inbox()->send(
            {{.client = "Claude", .tool = std::move(tool), .params = std::move(params)}, agent::ReplySender(replies)});
        korvel.advance(0.1);
        korvel.run_until_at_rest();
        const agent::Reply reply = replies->try_receive().value();
        return reply ? *reply : "refused: " + reply.error();
    }

    TestWindow korvel;
};

/// One draw of an edit, named for the failure's message.
struct Edit {
    std::string name;
    std::function<void(std::mt19937&)> make;
};

/// What settling reads beyond the splice, compared field by field: the window step's readings and what moved.
void expect_same_settling(const app::SpliceSettling& shown, const app::SpliceSettling& fresh, const std::string& when) {
    EXPECT_EQ(shown.window_reset, fresh.window_reset) << when;
    EXPECT_EQ(shown.band_held, fresh.band_held) << when;
    EXPECT_EQ(shown.band_ends.low_bounds.min, fresh.band_ends.low_bounds.min) << when;
    EXPECT_EQ(shown.band_ends.low_bounds.max, fresh.band_ends.low_bounds.max) << when;
    EXPECT_EQ(shown.band_ends.high_bounds.min, fresh.band_ends.high_bounds.min) << when;
    EXPECT_EQ(shown.band_ends.high_bounds.max, fresh.band_ends.high_bounds.max) << when;
    EXPECT_EQ(shown.low_level_db, fresh.low_level_db) << when;
    EXPECT_EQ(shown.level_followed, fresh.level_followed) << when;
    EXPECT_EQ(shown.matched_offset_ms, fresh.matched_offset_ms) << when;
    EXPECT_EQ(shown.offset_followed, fresh.offset_followed) << when;
}

/// After every edit that the wizard, the assistant (its enclosure tool, and its splice tool, which it refuses while
/// the wizard is open), an import or a capture, undo and redo can make to the splice, to the driver's measurements and
/// to its enclosure, after a switch of the boundary elements and the solves it starts, and after a move of the
/// wizard's step, an idle frame shows the splice exactly as settling it afresh, with a new cache, gives it: the
/// wizard's copy, settled once and shown again while nothing it was settled from has changed, never lags behind it.
TEST_F(ShownSplice, AnIdleFrameShowsTheSpliceAsSettlingItAfreshGivesItAfterEveryEdit) {
    const auto pick = [](std::mt19937& random, auto values) {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
    };
    const auto some_element = [](std::mt19937& random, SpliceProject& splice) -> project::NearFieldElement* {
        if (splice.elements.empty())
            return nullptr;
        return &splice.elements[std::uniform_int_distribution<std::size_t>(0, splice.elements.size() - 1)(random)];
    };
    const auto box = [](project::Project& project) -> project::Parallelepiped* {
        const auto& id = project.speakers[0].enclosure_id;
        project::Enclosure* enclosure = id ? project.speaker_geometry.find_enclosure(*id) : nullptr;
        return enclosure ? std::get_if<project::Parallelepiped>(&enclosure->shape) : nullptr;
    };
    std::optional<std::uint32_t> enclosure_id = korvel.app.project.speakers[0].enclosure_id;
    ASSERT_TRUE(enclosure_id && box(korvel.app.project)) << "the driver stands in a box";

    const std::vector<Edit> edits = {
        // The recipe, as the wizard's steps and the assistant's splice tool change it.
        {"far-field window",
         [&](std::mt19937& random) {
             const auto [start_ms, stop_ms] =
                 pick(random, std::array<std::pair<double, double>, 6>{
                                  {{0.0, 0.0}, {5.0, 3.0}, {0.0, 2.5}, {1.0, 10.0}, {0.0, 20.0}, {0.0, 1e4}}});
             wizard_edit([&](SpliceProject& splice) {
                 splice.far_field_window_start_ms = start_ms;
                 splice.far_field_window_stop_ms = stop_ms;
             });
         }},
        {"transition band",
         [&](std::mt19937& random) {
             const auto [low_hz, high_hz] =
                 pick(random, std::array<std::pair<double, double>, 5>{
                                  {{2.0, 3.0}, {60.0, 150.0}, {40.0, 900.0}, {900.0, 2000.0}, {300.0, 200.0}}});
             wizard_edit([&](SpliceProject& splice) {
                 splice.transition_start_hz = low_hz;
                 splice.transition_stop_hz = high_hz;
             });
         }},
        {"blend range unlocked",
         [&](std::mt19937&) {
             wizard_edit([](SpliceProject& s) { s.blend_range_unlocked = !s.blend_range_unlocked; });
         }},
        {"level by hand",
         [&](std::mt19937& random) {
             const double gain_db = pick(random, std::array{-20.0, 0.0, 7.0});
             wizard_edit([&](SpliceProject& splice) {
                 splice.level_chosen_by_hand = !splice.level_chosen_by_hand;
                 splice.predicted_level_gain_db = gain_db;
             });
         }},
        {"offset by hand",
         [&](std::mt19937& random) {
             const double offset_ms = pick(random, std::array{-1.0, 0.0, 9.0});
             wizard_edit([&](SpliceProject& splice) {
                 splice.offset_chosen_by_hand = !splice.offset_chosen_by_hand;
                 splice.nearfield_time_offset_ms = offset_ms;
             });
         }},
        {"level matching band",
         [&](std::mt19937& random) {
             const auto [low_hz, high_hz] =
                 pick(random, std::array<std::pair<double, double>, 3>{{{10.0, 40.0}, {20.0, 200.0}, {5.0, 12.0}}});
             wizard_edit([&](SpliceProject& splice) {
                 splice.level_match_low_hz = low_hz;
                 splice.level_match_high_hz = high_hz;
             });
         }},
        {"far-field boundary",
         [&](std::mt19937& random) {
             const std::optional<double> boundary_mm =
                 pick(random, std::array<std::optional<double>, 3>{{std::nullopt, 800.0, 1500.0}});
             wizard_edit([&](SpliceProject& splice) { splice.far_field_boundary_mm = boundary_mm; });
         }},
        {"element gain and sync",
         [&](std::mt19937& random) {
             const double gain_db = pick(random, std::array{-6.0, 0.0, 3.0});
             const double sync_ms = pick(random, std::array{-0.5, 0.0, 0.25});
             wizard_edit([&](SpliceProject& splice) {
                 if (project::NearFieldElement* element = some_element(random, splice)) {
                     element->level_gain_db = gain_db;
                     element->manual_sync_offset_ms = sync_ms;
                 }
             });
         }},
        {"element window",
         [&](std::mt19937& random) {
             const double stop_ms = pick(random, std::array{5.0, 100.0, 400.0});
             wizard_edit([&](SpliceProject& splice) {
                 if (project::NearFieldElement* element = some_element(random, splice))
                     app::set_element_window(*element, 0.0, stop_ms);
             });
         }},
        {"element distance, area and place",
         [&](std::mt19937& random) {
             const double distance_mm = pick(random, std::array{3.0, 5.0, 12.0});
             const double v_mm = pick(random, std::array{-150.0, 0.0, 80.0});
             wizard_edit([&](SpliceProject& splice) {
                 if (project::NearFieldElement* element = some_element(random, splice)) {
                     element->mic_distance_mm = distance_mm;
                     element->sd_cm2 *= 1.25;
                     element->position = project::OnFace{project::EnclosureFace::Front, 0.0, v_mm};
                 }
             });
         }},
        {"element captured again",
         [&](std::mt19937& random) {
             const std::size_t at = pick(random, std::array<std::size_t, 3>{100, 144, 300});
             wizard_edit([&](SpliceProject& splice) {
                 if (project::NearFieldElement* element = some_element(random, splice)) {
                     element->raw_ir = hann_pulse(at, 0.8);
                     element->working_capture = {};
                 }
             });
         }},
        {"element added or removed",
         [&](std::mt19937& random) {
             wizard_edit([&](SpliceProject& splice) {
                 if (splice.elements.size() < 3)
                     add_captured(splice, NearFieldElementKind::Vent);
                 else if (const project::NearFieldElement* element = some_element(random, splice))
                     app::remove_splice_element(splice, element->id);
             });
         }},
        {"baffle edge and far-field microphone",
         [&](std::mt19937& random) {
             const std::optional<project::BaffleEdgeTreatment> edge =
                 pick(random, std::array<std::optional<project::BaffleEdgeTreatment>, 3>{
                                  {std::nullopt, project::RoundEdge{20.0}, project::ChamferEdge{15.0, 45.0}}});
             const double distance_mm = pick(random, std::array{500.0, 1000.0});
             wizard_edit([&](SpliceProject& splice) {
                 splice.baffle_edge = edge;
                 splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = distance_mm};
             });
         }},
        {"wizard step",
         [&](std::mt19937& random) {
             window().step = pick(random, std::array{SpliceWizardStep::ElementCapture, SpliceWizardStep::Geometry,
                                                     SpliceWizardStep::Positioning, SpliceWizardStep::LevelMatching,
                                                     SpliceWizardStep::FarFieldWindowAndPredictedLevel,
                                                     SpliceWizardStep::TransitionBlend, SpliceWizardStep::Done});
             korvel.frame();
         }},
        {"a click on the step's matching control",
         [&](std::mt19937&) {
             for (const char* label : {"Match level to far-field", "Unlock the full 5–1000 Hz range"})
                 if (korvel.has(label) && korvel.find(label).enabled) {
                     korvel.click(label);
                     return;
                 }
         }},
        // The driver's measurements, as imports and captures change them.
        {"on-axis capture",
         [&](std::mt19937& random) {
             const std::size_t at = pick(random, std::array<std::size_t, 3>{0, 144, 400});
             const double gain = pick(random, std::array{0.0, 0.2, 0.5});
             project_edit([&](project::Project& project) {
                 project.speakers[0].measurements[0].raw_spk_ir = gain == 0.0 ? Samples{} : hann_pulse(at, gain);
             });
         }},
        {"on-axis capture read again alike",
         [&](std::mt19937&) {
             project_edit([](project::Project& project) {
                 Samples& capture = project.speakers[0].measurements[0].raw_spk_ir;
                 capture = Samples(std::vector<double>(capture.span().begin(), capture.span().end()));
             });
         }},
        {"measurements' rate",
         [&](std::mt19937& random) {
             const std::size_t fs = pick(random, std::array<std::size_t, 2>{44'100, 48'000});
             project_edit([&](project::Project& project) { project.speakers[0].init_fs = fs; });
         }},
        {"on-axis sweep",
         [&](std::mt19937& random) {
             const double start_hz = pick(random, std::array{10.0, 20.0, 80.0});
             project_edit([&](project::Project& project) {
                 project::OffAxisMeasurement& on_axis = project.speakers[0].measurements[0];
                 on_axis.ir_captured_via_software = !on_axis.ir_captured_via_software;
                 on_axis.ess_start_freq_hz = start_hz;
             });
         }},
        {"off-axis measurement",
         [&](std::mt19937&) {
             project_edit([](project::Project& project) {
                 project.speakers[0].measurement_at_or_insert(30, 0).raw_spk_ir = hann_pulse(150, 0.4);
             });
         }},
        // The enclosure, as its editor and the assistant's geometry tools change it.
        {"box",
         [&](std::mt19937& random) {
             const double width_mm = pick(random, std::array{200.0, 250.0, 320.0});
             project_edit([&](project::Project& project) {
                 if (project::Parallelepiped* shape = box(project))
                     shape->width_mm = width_mm;
             });
         }},
        {"floor",
         [&](std::mt19937& random) {
             const std::optional<double> floor_mm =
                 pick(random, std::array<std::optional<double>, 3>{{std::nullopt, 0.0, 900.0}});
             project_edit([&](project::Project& project) {
                 if (project::Enclosure* enclosure = project.speaker_geometry.find_enclosure(*enclosure_id))
                     enclosure->floor_mm = floor_mm;
             });
         }},
        {"enclosure's edge and reference point",
         [&](std::mt19937& random) {
             const double u_mm = pick(random, std::array{-30.0, 0.0, 40.0});
             project_edit([&](project::Project& project) {
                 if (project::Enclosure* enclosure = project.speaker_geometry.find_enclosure(*enclosure_id)) {
                     enclosure->reference_u_mm = u_mm;
                     enclosure->baffle_edge = project::RoundEdge{u_mm == 0.0 ? 5.0 : 25.0};
                 }
             });
         }},
        {"driver out of its enclosure and back",
         [&](std::mt19937&) {
             project_edit([&](project::Project& project) {
                 std::optional<std::uint32_t>& id = project.speakers[0].enclosure_id;
                 id = id ? std::nullopt : enclosure_id;
             });
         }},
        // The assistant's edits beside the open wizard: of the enclosure, and of the splice, which it leaves to the
        // wizard.
        {"the assistant's enclosure",
         [&](std::mt19937& random) {
             const double width_mm = pick(random, std::array{220.0, 250.0, 300.0});
             const Json floor = pick(random, std::array<Json, 3>{Json("none"), Json(0.0), Json(700.0)});
             const double radius_mm = pick(random, std::array{2.0, 18.0});
             const std::string reply = ask_assistant(
                 "set_enclosure",
                 {{"enclosure", Json(static_cast<double>(*enclosure_id))},
                  {"shape", Json(Json::Object{{"type", Json("box")},
                                              {"width_mm", Json(width_mm)},
                                              {"height_mm", Json(400.0)},
                                              {"depth_mm", Json(300.0)}})},
                  {"baffle_edge", Json(Json::Object{{"type", Json("round")}, {"radius_mm", Json(radius_mm)}})},
                  {"floor_mm", floor}});
             ASSERT_FALSE(reply.starts_with("refused")) << reply;
         }},
        {"the assistant's splice",
         [&](std::mt19937&) {
             const std::string reply =
                 ask_assistant("set_nearfield_splice", {{"driver", Json(1.0)}, {"transition_start_hz", Json(80.0)}});
             ASSERT_TRUE(reply.starts_with("refused")) << "the wizard is open: " << reply;
         }},
        // The setting that the solves follow, and the solves it starts, which land while the wizard is drawn.
        {"boundary elements switched",
         [&](std::mt19937&) {
             project::Settings& settings = korvel.app.settings;
             settings.nearfield_boundary_elements = !settings.nearfield_boundary_elements;
             korvel.frame();
         }},
        // The history.
        {"undo", [&](std::mt19937&) { (void)app::apply_undo(korvel.app.history_context()); }},
        {"redo", [&](std::mt19937&) { (void)app::apply_redo(korvel.app.history_context()); }},
    };

    std::mt19937 random(20270103);
    std::string done;
    for (int i = 0; i < 120; ++i) {
        const Edit& edit = edits[std::uniform_int_distribution<std::size_t>(0, edits.size() - 1)(random)];
        edit.make(random);
        korvel.run_until_at_rest();
        korvel.frame(); // idle
        done += sformat("{}{}", done.empty() ? "" : ", ", edit.name);
        const std::string when = sformat("after {} edits: {}", i + 1, done);

        const project::Project& project = korvel.app.project;
        const project::Driver& driver = project.speakers[0];
        SpliceProject fresh =
            project::resolved_splice(project, driver, driver.nearfield_splice.value_or(SpliceProject{})).splice;
        fresh.wizard_step = window().step;
        app::SpliceCache cache;
        const app::SpliceSettling settling = app::settle_splice(fresh, driver, cache);
        ASSERT_TRUE(window().splice == fresh) << when;
        expect_same_settling(window().settling, settling, when);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace korvel::ui
